#pragma once
// The command's posts: the kept rows through a template into a UTF-8 file, written whole,
// and the count on standard error (--post, --template, --template-file; a saved task's
// run the same way).

#include <optional>
#include <string>
#include <vector>

#include "export/post.h"
#include "library/keep.h"

namespace ovrindle {

// The kept rows as a post takes them (cells, sequence, the price before, the lowest).
std::vector<PostItem> PostItemsOf(const std::vector<KeptRow>& rows);

// The template a --template value names: "default" and "drops" the built-in ones,
// anything else is the template itself (UTF-8).
std::string PostTemplateNamed(const std::string& value);

// Writes the rows through `post_template` to `path` and tells "推广文案 N 条（M 条没有推广链接，
// 未写入）" on standard error. The error (already told) or nothing.
std::optional<std::string> WritePostFile(const std::vector<KeptRow>& rows, const std::string& path,
                                         const std::string& post_template);

}  // namespace ovrindle
