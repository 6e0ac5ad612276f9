// Posts: the chat template's fields filled from a row and what the library knows of its
// price, the products put together, and the post file written whole.

#include "export/post.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "export/write_file.h"
#include "text/gbk.h"

namespace ovrindle {
namespace {

// The sequence's caption; the cells' captions come from kColumnInfo.
constexpr std::string_view kSequenceField = "序号";
constexpr std::string_view kBeforeField = "原价";
constexpr std::string_view kDropField = "降价";
constexpr std::string_view kLowestField = "最低价";

// Blanks as the window's texts count them (QChar::isSpace): the C0 blanks, U+0085, U+00A0
// and the Unicode space, line and paragraph separators.
bool IsBlank(uint32_t c) {
  return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of well-formed UTF-8 at `at` and its length; a stray byte is its own
// character (never a blank).
uint32_t CodePoint(std::string_view s, size_t at, size_t* length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  size_t n = lead < 0x80         ? 1
             : (lead >> 5) == 6  ? 2
             : (lead >> 4) == 14 ? 3
             : (lead >> 3) == 30 ? 4
                                 : 0;
  if (n == 0 || at + n > s.size()) {
    *length = 1;
    return 0xFFFFFFFF;
  }
  uint32_t c = n == 1 ? lead : lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      *length = 1;
      return 0xFFFFFFFF;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  *length = n;
  return c;
}

std::string Trimmed(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = 0;
    if (!IsBlank(CodePoint(s, begin, &n))) break;
    begin += n;
  }
  // From the front, remembering where the last non-blank character ended.
  size_t end = begin;
  for (size_t at = begin; at < s.size();) {
    size_t n = 0;
    const bool blank = IsBlank(CodePoint(s, at, &n));
    at += n;
    if (!blank) end = at;
  }
  return std::string(s.substr(begin, end - begin));
}

// A cell's text on one line: tabs and line breaks become spaces, blanks at the ends go.
std::string OneLine(const std::string& gbk) {
  std::string text = GbkToUtf8(gbk);
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return Trimmed(text);
}

std::optional<double> Price(const std::string& text) {
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  if (end == trimmed.c_str() || *end != '\0') return std::nullopt;
  return value;
}

// How much less the price is than the one before, "3.00"; empty when it is not less.
std::string Drop(const PostItem& item) {
  const auto before = Price(GbkToUtf8(item.price_before));
  const auto now = Price(GbkToUtf8(item.row.cell(Column::Price)));
  if (!before || !now || !(*now < *before)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", *before - *now);
  return text;
}

// The value of field `name` for the item; nullopt for a name no field has.
std::optional<std::string> Field(std::string_view name, const PostItem& item) {
  if (name == kSequenceField) return Trimmed(item.row.Sequence);
  for (const ColumnInfo& info : kColumnInfo)
    if (name == info.caption) return OneLine(item.row.cell(info.column));
  if (name == kBeforeField) return OneLine(item.price_before);
  if (name == kDropField) return Drop(item);
  if (name == kLowestField) return OneLine(item.lowest_price);
  return std::nullopt;
}

bool HasLink(const PostItem& item) {
  return !OneLine(item.row.cell(Column::PromotionLink)).empty();
}

}  // namespace

std::string DefaultPostTemplate() {
  return "{标题}\n【价格】{价格} 元\n【抢购链接】{推广链接}";
}

std::string DropPostTemplate() {
  return "{标题}\n【降价】原价 {原价} 元，现价 {价格} 元，直降 {降价} 元\n"
         "【历史最低】{最低价} 元\n【抢购链接】{推广链接}";
}

namespace {

// One line of the template filled in; nothing when it tells how much cheaper ({降价}) a
// product is that is not cheaper (a new one, a dearer one), so that a 降价 line never
// reads "直降  元".
std::optional<std::string> RenderLine(std::string_view t, const PostItem& item) {
  std::string line;
  size_t at = 0;  // what is copied of the template so far
  // A field is "{", one or more characters other than braces and line feeds, "}".
  for (size_t open = t.find('{'); open != std::string_view::npos; open = t.find('{', open + 1)) {
    const size_t close = t.find_first_of("{}\n", open + 1);
    if (close == std::string_view::npos || t[close] != '}' || close == open + 1) continue;
    line.append(t.substr(at, open - at));
    const std::string_view whole = t.substr(open, close + 1 - open);
    const std::string name = Trimmed(t.substr(open + 1, close - open - 1));
    const auto value = Field(name, item);
    if (value && value->empty() && name == kDropField) return std::nullopt;
    line.append(value ? std::string_view(*value) : whole);
    at = close + 1;
    open = close;
  }
  line.append(t.substr(at));
  return line;
}

}  // namespace

std::string RenderPost(const std::string& post_template, const PostItem& item) {
  const std::string_view t = post_template;
  std::string product;
  for (size_t begin = 0; begin <= t.size();) {
    const size_t end = std::min(t.find('\n', begin), t.size());
    if (const auto line = RenderLine(t.substr(begin, end - begin), item)) {
      product += *line;
      if (end < t.size()) product += '\n';
    }
    begin = end + 1;
  }
  // Line ends as typed on any system; no blank lines at the product's ends.
  std::string lines;
  for (size_t i = 0; i < product.size(); ++i) {
    if (product[i] == '\r' && i + 1 < product.size() && product[i + 1] == '\n') continue;
    lines += product[i];
  }
  const size_t first = lines.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  const size_t last = lines.find_last_not_of('\n');
  return lines.substr(first, last + 1 - first);
}

Posts RenderPosts(const std::string& post_template, const std::vector<PostItem>& items) {
  Posts posts;
  for (const PostItem& item : items) {
    if (!HasLink(item)) {
      ++posts.without_link;
      continue;
    }
    if (posts.written++ > 0) posts.text += "\n\n";
    posts.text += RenderPost(post_template, item);
  }
  if (posts.written > 0) posts.text += '\n';
  return posts;
}

std::string PostCountText(const Posts& posts) {
  std::string text = "推广文案 " + std::to_string(posts.written) + " 条";
  if (posts.without_link > 0)
    text += "（" + std::to_string(posts.without_link) + " 条没有推广链接，未写入）";
  return text;
}

std::optional<std::string> WritePosts(const std::string& path, const Posts& posts) {
  return WriteFileWhole(path, posts.text);
}

}  // namespace ovrindle
