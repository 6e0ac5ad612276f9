#pragma once
// Posts: rows written through a chat template as text a person pastes into a chat group,
// the one renderer of the window's 复制为推广文案 and of the command's --post.
//
// A field in braces ({标题}, {价格}, {推广链接}, {图片}, {卖家}, {信用}, {所在地}, {店铺链接},
// {序号}, and from the product library {原价}, {降价}, {最低价}) stands for the row's value
// on one line, trimmed of blanks; an unknown name stays as written. A line that names
// {降价} is left out for a product that is not cheaper than before (a new one, a dearer
// one), so the 降价 template posts those too. Products are apart by a
// blank line and the text ends in a line feed. A row without a promotion link is never
// posted with an empty one: it is left out and counted.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "collect/result_table.h"

namespace ovrindle {

// A row as a post takes it: its cells and sequence (GBK, as the run gave them) and what
// the product library knows of its price (GBK or ASCII; empty when it knows nothing).
struct PostItem {
  ResultRow row;
  std::string price_before;  // the price the last earlier run saw
  std::string lowest_price;  // the lowest price the library has seen, this one included
};

// The template a new user starts with (UTF-8): the title, a price line and the link.
std::string DefaultPostTemplate();
// The template for what got cheaper (UTF-8): the price before, now, how much less and
// the lowest price seen.
std::string DropPostTemplate();

// One product through `post_template` (UTF-8), without the blank line after it.
std::string RenderPost(const std::string& post_template, const PostItem& item);

struct Posts {
  std::string text;         // UTF-8; empty when no row was written
  size_t written = 0;       // products in the text
  size_t without_link = 0;  // rows left out for want of a promotion link
};

// The items through the template, in order, those without a promotion link left out.
Posts RenderPosts(const std::string& post_template, const std::vector<PostItem>& items);

// What the count line says: "推广文案 12 条", with "（3 条没有推广链接，未写入）" after it
// when rows were left out.
std::string PostCountText(const Posts& posts);

// Writes the posts' text to `path` whole (temporary file, then rename); the error, for
// the user, or nothing.
std::optional<std::string> WritePosts(const std::string& path, const Posts& posts);

}  // namespace ovrindle
