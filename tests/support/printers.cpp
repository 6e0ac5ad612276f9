/*
 * Writes the program's types as readable text for failed assertions. The struct printers pass
 * their fields to a FieldList, which adds the braces, commas and names, and text values go on to
 * PrintBytes for quoting and escaping. Tables of member pointers pair the fields with their
 * printed names, so a new field has to be added to its table or printed by a line of its own to
 * show up.
 */
#include "support/printers.h"

#include <cstdio>

namespace ovrindle {
namespace testing_support {

// Works byte by byte without decoding: the two bytes C4 E3 come out as \xC4\xE3, and a quote
// inside the text as \".
void PrintBytes(std::string_view bytes, std::ostream& os) {
  os << '"';
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast, %02X would print
    // them sign-extended, as FFFFFFC4 instead of C4.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      os << '\\' << c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      os << c;
    } else {
      // Room for the backslash, the x, two hex digits and the terminating zero.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      os << escaped;
    }
  }
  os << '"';
}

}  // namespace testing_support

namespace {

// Writes "{name=value, ...}" for the fields it is given.
class FieldList {
 public:
  // The constructor opens the brace and the destructor closes it, so the text is complete only
  // once the object goes out of scope; with no field in between it reads {}.
  explicit FieldList(std::ostream& os) : os_(os) { os_ << '{'; }
  ~FieldList() { os_ << '}'; }
  FieldList(const FieldList&) = delete;
  FieldList& operator=(const FieldList&) = delete;

  void Text(const char* name, std::string_view value) {
    Name(name);
    testing_support::PrintBytes(value, os_);
  }
  template <typename Value>
  void Plain(const char* name, const Value& value) {
    Name(name);
    os_ << std::boolalpha << value;
  }

 private:
  void Name(const char* name) {
    // Every field but the first is preceded by a comma, whichever fields the caller left out.
    os_ << (first_ ? "" : ", ") << name << '=';
    first_ = false;
  }

  std::ostream& os_;
  bool first_ = true;
};

}  // namespace

void PrintTo(const SearchCriteria& c, std::ostream* os) {
  // Compared against a default-built object, so the printer follows the defaults if they change. A
  // field set to its default value isn't shown.
  const SearchCriteria d;
  FieldList fields(*os);
  if (c.Keyword != d.Keyword) fields.Text("Keyword", c.Keyword);
  const std::pair<const char*, int SearchCriteria::*> numbers[] = {
      {"CategoryIndex", &SearchCriteria::CategoryIndex},
      {"CommissionFrom", &SearchCriteria::CommissionFrom},
      {"CommissionTo", &SearchCriteria::CommissionTo},
      {"PromotionFrom", &SearchCriteria::PromotionFrom},
      {"PromotionTo", &SearchCriteria::PromotionTo},
      {"PriceFrom", &SearchCriteria::PriceFrom},
      {"PriceTo", &SearchCriteria::PriceTo},
      {"CreditFromIndex", &SearchCriteria::CreditFromIndex},
      {"CreditToIndex", &SearchCriteria::CreditToIndex},
      {"LocationIndex", &SearchCriteria::LocationIndex},
  };
  for (const auto& [name, field] : numbers)
    if (c.*field != d.*field) fields.Plain(name, c.*field);
  if (c.MallOnly != d.MallOnly) fields.Plain("MallOnly", c.MallOnly);
  if (c.Pages != d.Pages) fields.Plain("Pages", c.Pages);
  if (c.WithSeller != d.WithSeller) fields.Plain("WithSeller", c.WithSeller);
  if (c.Pid != d.Pid) fields.Text("Pid", c.Pid);
}

void PrintTo(const ListItem& row, std::ostream* os) {
  const std::pair<const char*, std::string ListItem::*> texts[] = {
      {"id", &ListItem::id},
      {"title", &ListItem::title},
      {"picture", &ListItem::picture},
      {"price", &ListItem::price},
      {"shop_page", &ListItem::shop_page},
  };
  FieldList fields(*os);
  for (const auto& [name, field] : texts)
    if (!(row.*field).empty()) fields.Text(name, row.*field);
}

void PrintTo(const ResultRow& row, std::ostream* os) {
  // The names go by position and must stay in the order of the cells in ResultRow::Cells.
  static constexpr const char* kNames[kResultCells] = {"title",  "price",  "picture",  "promotion",
                                                       "seller", "credit", "location", "shop"};
  FieldList fields(*os);
  fields.Text("Sequence", row.Sequence);
  // Unlike the two printers above, this one shows empty cells too, as "".
  for (int i = 0; i < kResultCells; ++i) fields.Text(kNames[i], row.Cells[static_cast<size_t>(i)]);
}

void PrintTo(MatcherKind kind, std::ostream* os) {
  // The known kinds return from inside the switch; a value outside the enumerators falls through
  // to the numeric form below it.
  switch (kind) {
    case MatcherKind::List:
      *os << "List";
      return;
    case MatcherKind::Field:
      *os << "Field";
      return;
    case MatcherKind::Seller:
      *os << "Seller";
      return;
  }
  *os << "MatcherKind(" << static_cast<int>(kind) << ')';
}

}  // namespace ovrindle
