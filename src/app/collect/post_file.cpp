// The command's posts: kept rows to post items, the template a value names, the file
// written whole with its count told.

#include "app/collect/post_file.h"

#include <cstdio>

#include "app/collect/common.h"

namespace ovrindle {

std::vector<PostItem> PostItemsOf(const std::vector<KeptRow>& rows) {
  std::vector<PostItem> items;
  items.reserve(rows.size());
  for (const KeptRow& k : rows)
    items.push_back({k.row, k.mark.previous_price, k.mark.lowest_price});
  return items;
}

std::string PostTemplateNamed(const std::string& value) {
  if (value == "default") return DefaultPostTemplate();
  if (value == "drops") return DropPostTemplate();
  return value;
}

std::optional<std::string> WritePostFile(const std::vector<KeptRow>& rows, const std::string& path,
                                         const std::string& post_template) {
  const Posts posts = RenderPosts(post_template, PostItemsOf(rows));
  if (auto error = WritePosts(path, posts)) {
    Warn(*error);
    return error;
  }
  std::fprintf(stderr, "%s\n", PostCountText(posts).c_str());
  return std::nullopt;
}

}  // namespace ovrindle
