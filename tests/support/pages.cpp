/*
 * Supplies page text for parser tests: fixtures read from disk, and large pages built by repeating
 * short pieces until a byte count is reached. Sizes are lower bounds in most builders, because the
 * last piece is added whole. FormatRows goes the other way and turns parsed items into text that
 * can be compared.
 */
#include "support/pages.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "text/gbk.h"

namespace ovrindle::pages {

// Aborts instead of returning an empty string, so a missing fixture can't pass for a page without
// products.
std::string ReadFixture(std::string_view name) {
  const std::string path = std::string(OVRINDLE_FIXTURES) + "/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read fixture %s\n", path.c_str());
    std::abort();
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The unit has no line end, so the result stays a single line however large `size` is; it may run
// past `size` by less than one unit.
std::string HostileItemLine(size_t size) {
  static constexpr std::string_view kUnit =
      R"(<td class="x">getSingleCode something href="http://other/">abc</b> )";
  std::string line;
  line.reserve(size + kUnit.size());
  while (line.size() < size) line += kUnit;
  return line;
}

std::string WidenLines(std::string_view page, size_t width) {
  std::string out;
  out.reserve(page.size() * 2);
  size_t begin = 0;
  while (begin < page.size()) {
    size_t end = page.find('\n', begin);
    end = end == std::string_view::npos ? page.size() : end;
    size_t text_end = end;
    // A CR before the LF counts as part of the line end, so the padding goes in front of it and
    // the CRLF stays together.
    if (text_end > begin && page[text_end - 1] == '\r') --text_end;
    const std::string_view text = page.substr(begin, text_end - begin);
    out += text;
    // The 7 is the length of "<!--" and "-->" together. With width 20, a 10-byte line gets 20 - 10
    // - 7 = 3 x's and comes out at 20 bytes.
    if (text.size() + 7 < width) {
      out += "<!--";
      out.append(width - text.size() - 7, 'x');
      out += "-->";
    }
    // Copies the line end as it was: for "ab\r\n", text_end is 2 and end is 3, so 1 + 1 bytes are
    // taken. A last line without LF gets none added.
    out += page.substr(text_end, end - text_end + (end < page.size() ? 1 : 0));
    begin = end + 1;
  }
  return out;
}

std::string AfterOrdinaryLines(size_t size, std::string_view page) {
  // Lines a large page holds besides products: they carry pieces of the patterns
  // (getSingleCode, <img, preprice, </a>, prices) but never a whole product.
  static const std::string kLines[] = {
      Gbk(R"(<li class="cat"><a href="/spreader/list.htm?cat=50010850&amp;page=1">连衣裙</a> <span class="num">(12834)</span></li>)"),
      Gbk(R"(<li class="cat"><img src="/images/icon/cat_16.gif" width="16" height="16" /> <a href="/spreader/list.htm?cat=162104">女式T恤</a></li>)"),
      Gbk(R"(<script type="text/javascript">if (window.getSingleCode) { J.on("click", ".btn-code", getSingleCode); }</script>)"),
      Gbk(R"(<div class="notice"><a href="/notice/2024.htm">推广规则更新：佣金比率调整为 5.50% 起</a></div>)"),
      Gbk(R"(<p class="tip">preprice 为商品原价，以下价格均为元 <em>12.5</em></p>)"),
      Gbk(R"(<a href="http://item.taobao.com/item.htm?id=1000" class="ad"><img src="/ad/banner.jpg" alt="广告" /></a>)"),
      "",
      Gbk(R"(	<input type="hidden" name="spm" value="a2320.7388781.a214tr8.d006" />)"),
  };
  std::string out;
  out.reserve(size + page.size() + 256);
  // `size` counts the filler alone; `page` comes on top of it. The lines are taken in turn, and
  // size 0 adds none.
  for (size_t i = 0; out.size() < size; ++i) {
    out += kLines[i % std::size(kLines)];
    out += "\r\n";
  }
  out += page;
  return out;
}

namespace {

// `out` is what the text starts with, and its bytes count towards `size`; one that is already long
// enough comes back unchanged. `unit` must not be empty, or the loop would never end.
std::string Repeat(std::string_view unit, size_t size, std::string out = {}) {
  out.reserve(out.size() + size + unit.size());
  while (out.size() < size) out += unit;
  return out;
}

}  // namespace

std::string WorstItemLines(size_t size) {
  // The inner call stops at the first multiple of 13 bytes that reaches 2048: 158 copies, 2054
  // bytes, then CRLF.
  return Repeat(Repeat("getSingleCode", 2048) + "\r\n", size);
}

std::string PriceThenWhiteSpace(size_t size) {
  return "preprice" + std::string(size / 2, ' ') + std::string(size / 2, '\n') + "x";
}

std::string OneByteLines(size_t size) {
  return Repeat("a\n", size);
}

std::string SellerPageOnOneLine(size_t size) {
  std::string page = ReadFixture("seller_one_line.html");
  // The last closing tag is the insertion point, so the extra rows land inside the page's last
  // table.
  const size_t table_end = page.rfind("</table>");
  const std::string row =
      Gbk(R"(<tr><td><a target="_blank" href="http://item.taobao.com/item.htm?id=2200000177">)"
          R"(新款连衣裙</a></td><td>18.80 元</td></tr>)");
  // The test keeps the unsigned subtraction from wrapping round to a huge size when the fixture is
  // already larger than `size`.
  const std::string rows = Repeat(row, size > page.size() ? size - page.size() : 0);
  return page.insert(table_end, rows);
}

std::string ListThenItemBeginnings(size_t size) {
  static constexpr std::string_view kBeginning =
      R"(getSingleCode href="http://item.taobao.com/item.htm?id=1 )";
  // Asking for exactly 30 times the unit's length gives exactly 30 copies.
  const std::string line = Repeat(kBeginning, 30 * kBeginning.size()) + "\n";
  return Repeat(line, size, ReadFixture("list_40.html"));
}

std::string FormatRows(const std::vector<ListItem>& items) {
  std::string out;
  // `k` is the item's place in the vector, so skipped empty items leave gaps in the printed
  // numbers: with item 1 empty, the rows are 0, 2 and so on.
  for (size_t k = 0; k < items.size(); ++k) {
    const ListItem& r = items[k];
    if (r.id.empty() && r.title.empty() && r.picture.empty() && r.price.empty() &&
        r.shop_page.empty()) {
      continue;
    }
    out += std::to_string(k) + "\t" + r.id + "\t" + r.title + "\t" + r.picture + "\t" + r.price +
           "\t" + r.shop_page + "\n";
  }
  return out;
}

}  // namespace ovrindle::pages
