// ovrindle-collect's options from the inside: the values they take, what a command line
// gives, and the manual page against the option table.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/collect/options.h"
#include "app/collect/values.h"
#include "support/named_cases.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;

// --- Ranges -------------------------------------------------------------------------------

struct RangeCase {
  // Not read by the test body. Googletest wants parameter names that are unique within a suite and
  // made of letters, digits and underscores, so the names in the rows keep to that.
  const char* name;
  const char* text;
  long long low;  // the option's lowest value (-1 for --credit, 0 for the others)
  std::optional<std::pair<int, int>> taken;  // nothing: refused
};

class RangeTest : public testing::TestWithParam<RangeCase> {};

// One body serves both outcomes. If Range returns, the row must hold a pair and the outputs must
// equal it; if it throws UsageError, the row must hold nothing. Any other exception type is not
// caught here and fails the test.
TEST_P(RangeTest, ReadsOrRefuses) {
  const RangeCase& c = GetParam();
  // 99 appears in no row's expected pair, so a Range that returned without writing both outputs
  // would fail the comparison instead of passing on leftover values.
  int from = 99, to = 99;
  try {
    // The two large numbers lie far above anything in the rows, so a row is refused for its form
    // or for falling below c.low. The name "credit" has to match the prefix checked in the catch
    // block.
    Range("credit", c.text, c.low, 999999, 999999999, from, to);
    // Has to be the ASSERT form: it leaves the test when the row expects a refusal, so the next
    // line never dereferences an empty optional.
    ASSERT_TRUE(c.taken) << "taken as " << from << " to " << to;
    EXPECT_EQ(std::make_pair(from, to), *c.taken);
  } catch (const UsageError& e) {
    EXPECT_FALSE(c.taken) << e.message;
    // rfind with position 0 can only match at the very start, so this is a starts-with test. It
    // stops after the opening quote because the quoted part may be the whole text or just one of
    // its two numbers.
    EXPECT_EQ(e.message.rfind("--credit: \"", 0), 0u) << e.message;
  }
}

// A '-' can be a separator or a sign, and these rows fix which is which. In "-1-5" the first dash
// is the sign of -1 and the second separates, giving -1 and 5; in "3--1" the first separates and
// the second is the sign, giving 3 and -1. "--1" has a sign with no digits before the separator
// and is refused. The same text "-1-5" is taken with a lowest value of -1 and refused with 0, so
// the bound is checked after splitting.
INSTANTIATE_TEST_SUITE_P(
    Texts, RangeTest,
    testing::Values(RangeCase{"Colon", "100:3000", 0, std::pair{100, 3000}},
                    RangeCase{"Dash", "100-3000", 0, std::pair{100, 3000}},
                    RangeCase{"NegativeFromWithColon", "-1:5", -1, std::pair{-1, 5}},
                    RangeCase{"NegativeFromWithDash", "-1-5", -1, std::pair{-1, 5}},
                    RangeCase{"NegativeToWithDash", "3--1", -1, std::pair{3, -1}},
                    RangeCase{"BothNegativeWithDash", "-1--1", -1, std::pair{-1, -1}},
                    RangeCase{"ColonBeforeDash", "-1:-1", -1, std::pair{-1, -1}},
                    // The first ':' separates: what follows it is one number.
                    RangeCase{"DashAfterColonIsNoSeparator", "1:2-3", 0, std::nullopt},
                    RangeCase{"OneNumber", "3", 0, std::nullopt},
                    RangeCase{"OneNegativeNumber", "-5", -1, std::nullopt},
                    RangeCase{"Empty", "", 0, std::nullopt},
                    RangeCase{"NoTo", "5-", 0, std::nullopt},
                    RangeCase{"NoFrom", ":5", 0, std::nullopt},
                    RangeCase{"SignAlone", "--1", -1, std::nullopt},
                    RangeCase{"BelowLowWithDash", "-2-5", -1, std::nullopt},
                    RangeCase{"NegativeWhereNoneIsTaken", "-1-5", 0, std::nullopt},
                    RangeCase{"TwoDashes", "1-2-3", 0, std::nullopt}),
    testing_support::CaseName());

// Pins the complete message for a text without a separator, where the parameterised test looks
// only at how the message starts.
TEST(RangeMessage, NamesBothForms) {
  int from = 0, to = 0;
  try {
    Range("price", "3", 0, 9, 9, from, to);
    // Without this the test would pass when Range accepts "3", since the only other expectation
    // sits in the catch block.
    FAIL() << "taken";
  } catch (const UsageError& e) {
    EXPECT_EQ(e.message, "--price: \"3\" must be FROM:TO or FROM-TO");
  }
}

// --- Days ---------------------------------------------------------------------------------

struct DayCase {
  const char* name;
  const char* text;
  bool taken;
};

class DayTest : public testing::TestWithParam<DayCase> {};

TEST_P(DayTest, OnlyDaysOfTheCalendar) {
  EXPECT_EQ(IsDate(GetParam().text), GetParam().taken) << GetParam().text;
}

// Besides month lengths, the rows cover the leap year rule: 2024 divides by 4 and has a 29
// February, 2100 divides by 100 but not by 400 and has none, 2000 divides by 400 and has one.
// "2026-5-1" names a real day but is refused for its form, as both month and day need two digits.
INSTANTIATE_TEST_SUITE_P(Texts, DayTest,
                         testing::Values(DayCase{"Ordinary", "2026-03-14", true},
                                         DayCase{"LastOfJanuary", "2026-01-31", true},
                                         DayCase{"LastOfDecember", "2026-12-31", true},
                                         DayCase{"ThirtyFirstOfApril", "2026-04-31", false},
                                         DayCase{"ThirtyFirstOfNovember", "2026-11-31", false},
                                         DayCase{"ThirtiethOfFebruary", "2026-02-30", false},
                                         DayCase{"LeapDayInACommonYear", "2026-02-29", false},
                                         DayCase{"LeapDayInALeapYear", "2024-02-29", true},
                                         DayCase{"LeapDayInACenturyYear", "2100-02-29", false},
                                         DayCase{"LeapDayInAFourthCenturyYear", "2000-02-29", true},
                                         DayCase{"MonthThirteen", "2026-13-01", false},
                                         DayCase{"MonthZero", "2026-00-10", false},
                                         DayCase{"DayZero", "2026-05-00", false},
                                         DayCase{"NoZeros", "2026-5-1", false},
                                         DayCase{"Slashes", "2026/05/01", false},
                                         DayCase{"Letters", "2026-0a-01", false}),
                         testing_support::CaseName());

// --- Command lines ------------------------------------------------------------------------

// Parses the arguments (after the program's name); the usage error's message, or "".
std::string Parse(std::vector<std::string> args, Options* parsed = nullptr) {
  // Must come before the pointers are gathered below: inserting at the front moves the strings and
  // can reallocate the vector, which would leave earlier pointers dangling. args is a by-value
  // copy, so the caller's list stays as it was.
  args.insert(args.begin(), "ovrindle-collect");
  std::vector<char*> argv;
  // The pointers refer to the strings' own buffers, so args must stay alive and unchanged until
  // ParseOptions has returned. data() on a non-const string gives the writable char* that an argv
  // holds.
  for (std::string& arg : args) argv.push_back(arg.data());
  // Like main's argv, the array ends in a null pointer that the count leaves out. That is why
  // args.size() is passed below and not argv.size(): for {"--pid", "1"} the count is 3 while argv
  // has 4 entries.
  argv.push_back(nullptr);
  try {
    const std::optional<Options> options = ParseOptions(static_cast<int>(args.size()), argv.data());
    // ParseOptions may also return nothing without throwing. *parsed then keeps its old value and
    // the result is still "", the same as for a line that was taken.
    if (parsed && options) *parsed = *options;
    return "";
  } catch (const UsageError& e) {
    return e.message;
  }
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;  // the usage error's whole message; "" when taken
  // Left empty in rows that expect a refusal, as there are no parsed options to look at.
  std::function<bool(const Options&)> check = nullptr;
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

// Parse fills options only when the line is taken. After a refusal they still hold their defaults,
// so a check is meaningful only in a row whose message is "".
TEST_P(CommandLineTest, TakenOrRefusedWithItsMessage) {
  const CommandLineCase& c = GetParam();
  Options options;
  EXPECT_EQ(Parse(c.args, &options), c.message);
  // An empty std::function converts to false; calling it would throw std::bad_function_call.
  if (c.check) {
    EXPECT_TRUE(c.check(options));
  }
}

// Shared by the dash and the colon row for --price, so both spellings are held to the same result.
bool PriceIs100To3000(const Options& o) {
  return o.criteria.PriceFrom == 100 && o.criteria.PriceTo == 3000;
}

// Several rows depend on how arguments are paired. In "--posters --pages" the second word is
// consumed as the folder and refused as a name, not read as an option. In "--resume
// --output=elsewhere.csv 3" the loose 3 becomes the run's number even with an option in between.
// Two different modes are reported in the order given, while the same mode twice is accepted. A
// range error quotes only the offending number: "0-51" is reported as "51".
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    testing::Values(
        CommandLineCase{"FlagGivenAValue",
                        {"--pid", "1", "--mall=1"},
                        "--mall: this option takes no value (see --help)"},
        CommandLineCase{"AbbreviatedFlagGivenAValue",
                        {"--pid", "1", "--with=yes"},
                        "--with: this option takes no value (see --help)"},
        CommandLineCase{"ModeFlagGivenAValue",
                        {"--history=1"},
                        "--history: this option takes no value (see --help)"},
        CommandLineCase{"ValueMissing", {"--pid"}, "--pid: this option needs a value"},
        CommandLineCase{"TaskSavedWithItsScheduleKeepAndTemplate",
                        {"--save-task", "手机", "--pid", "1", "--at", "08:00", "--days", "1-5",
                         "--keep", "new-or-cheaper", "--template", "drops"},
                        "",
                        [](const Options& o) {
                          // The day range "1-5" has to arrive as the same value as kWorkDays. The
                          // template is only checked for not being empty, so its content is not
                          // pinned here.
                          return o.mode == Mode::SaveTask && o.task == "手机" && o.at == "08:00" &&
                                 o.days == kWorkDays && o.keep == TaskKeep::NewOrCheaper &&
                                 !o.post_template.empty();
                        }},
        CommandLineCase{"TaskSavedWithoutAPid",
                        {"--save-task", "手机", "--at", "08:00"},
                        "--pid: your affiliate PID is required"},
        CommandLineCase{"TimeOutOfTheDay",
                        {"--save-task", "a", "--pid", "1", "--at", "24:00"},
                        "--at: \"24:00\" is not a time as HH:MM"},
        CommandLineCase{"DaysBackwards",
                        {"--save-task", "a", "--pid", "1", "--days", "5-1"},
                        "--days: \"5-1\" must be weekdays such as 1-5, mon,wed or daily (1 = "
                        "Monday)"},
        CommandLineCase{"KeepUnknown",
                        {"--task", "a", "--keep", "some"},
                        "--keep: \"some\" must be all, new, cheaper or new-or-cheaper"},
        CommandLineCase{"ScheduleOnlyWhenSaving",
                        {"--pid", "1", "--at", "08:00"},
                        "--at: only with --save-task"},
        CommandLineCase{"KeepOnlyWithATask",
                        {"--pid", "1", "--keep", "new"},
                        "--keep: only with --task or --save-task"},
        CommandLineCase{"RunDueAlone", {"--run-due", "--pages", "2"}, "--run-due: give it alone"},
        CommandLineCase{"TaskOverridesTakenWithoutAPid",
                        {"--task", "a", "--pages", "2", "--output", "x.csv"},
                        "",
                        [](const Options& o) {
                          // given counts options, not words: the six arguments hold --task,
                          // --pages and --output, which makes 3, so the mode option itself is
                          // included.
                          return o.mode == Mode::Task && o.criteria.Pages == 2 &&
                                 o.given.size() == 3;
                        }},
        CommandLineCase{"PostersFolder",
                        {"--pid", "1", "--posters", "海报"},
                        "",
                        [](const Options& o) { return o.posters == "海报"; }},
        CommandLineCase{"PostersWithoutAFolder",
                        {"--pid", "1", "--posters", "--pages"},
                        "--posters: \"--pages\" is not a folder name"},
        CommandLineCase{"PostersOnlyWhenCollecting",
                        {"--history", "--posters", "x"},
                        "--history: give it alone"},
        CommandLineCase{"UnknownLongOption",
                        {"--pid", "1", "--colour=red"},
                        "--colour: unknown option (see --help)"},
        CommandLineCase{"UnknownShortOption", {"-q"}, "-q: unknown option (see --help)"},
        CommandLineCase{"HistoryAndExportRun",
                        {"--history", "--export-run", "1"},
                        "--history and --export-run: give only one of them"},
        CommandLineCase{"ExportRunAndResume",
                        {"--export-run", "1", "--resume"},
                        "--export-run and --resume: give only one of them"},
        CommandLineCase{"ResumeAndHistory",
                        {"--resume", "--history"},
                        "--resume and --history: give only one of them"},
        CommandLineCase{"SameModeTwice",
                        {"--history", "--history"},
                        "",
                        [](const Options& o) { return o.mode == Mode::History; }},
        CommandLineCase{
            "ResumeWithOutput",
            {"--resume", "--output", "elsewhere.csv"},
            "",
            [](const Options& o) { return o.mode == Mode::Resume && o.output == "elsewhere.csv"; }},
        CommandLineCase{"ResumeRunWithOutput",
                        {"--resume", "--output=elsewhere.csv", "3"},
                        "",
                        [](const Options& o) { return o.run_id == 3; }},
        CommandLineCase{"ResumeWithFormat",
                        {"--resume", "--format", "xml"},
                        "--resume: only --output goes with it; the run is taken up with its "
                        "own options"},
        CommandLineCase{"ResumeWithCriteria",
                        {"--resume", "--pid", "42"},
                        "--resume: only --output goes with it; the run is taken up with its "
                        "own options"},
        CommandLineCase{"ExportRunWithCriteria",
                        {"--export-run", "1", "--pages", "2"},
                        "--export-run: only --format, --encoding and --output go with it"},
        CommandLineCase{
            "HistoryWithOutput", {"--history", "--output", "x"}, "--history: give it alone"},
        CommandLineCase{"ImpossibleDay",
                        {"--pid", "1", "--since", "2026-02-30"},
                        "--since: \"2026-02-30\" is not a day as YYYY-MM-DD"},
        CommandLineCase{"LeapDay",
                        {"--pid", "1", "--since", "2024-02-29"},
                        "",
                        [](const Options& o) { return o.since == "2024-02-29" && o.only_new; }},
        CommandLineCase{
            "PriceWithDash", {"--pid", "1", "--price", "100-3000"}, "", PriceIs100To3000},
        CommandLineCase{"PriceWithColon", {"--pid", "1", "--price=100:3000"}, "", PriceIs100To3000},
        CommandLineCase{"CreditNoneToFiveWithDash",
                        {"--pid", "1", "--credit=-1-5"},
                        "",
                        [](const Options& o) {
                          // The value after '=' is "-1-5": its leading dash is a sign, so the
                          // second one splits it into -1 and 5.
                          return o.criteria.CreditFromIndex == -1 && o.criteria.CreditToIndex == 5;
                        }},
        CommandLineCase{"CommissionOutOfRangeWithDash",
                        {"--pid", "1", "--commission", "0-51"},
                        "--commission: \"51\" is not a whole number from 0 to 50"}),
    testing_support::CaseName());

// --- The manual page ----------------------------------------------------------------------

// The options the manual page's OPTIONS section describes: each .TP entry's first line,
// ".B --name" or ".BI --name \" PLACEHOLDER\"" (or .BR), as name and placeholder.
std::map<std::string, std::string> ManualOptions(const std::string& page) {
  // Each pass erases one backslash and keeps the dash after it, so the loop ends once none is
  // left: "\-\-pid" becomes "--pid".
  auto plain = [](std::string text) {  // troff's "\-" is a '-'
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  std::map<std::string, std::string> options;
  std::istringstream lines(page);
  bool in_options = false, after_tp = false;
  for (std::string line; std::getline(lines, line);) {
    // Any section heading switches the state: the exact line ".SH OPTIONS" turns reading on, and
    // the next heading turns it off. A heading written differently, for example with quotes, would
    // not be recognised.
    if (line.rfind(".SH", 0) == 0) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    // Only the line directly after .TP is an entry's tag. Bold lines inside a description use the
    // same macros and must not be read as options.
    if (after_tp &&
        (line.rfind(".B ", 0) == 0 || line.rfind(".BI ", 0) == 0 || line.rfind(".BR ", 0) == 0)) {
      // Traced for .BI \-\-pid " PID": after the macro and the dashes are dealt with, --pid " PID"
      // remains. The first space splits off the name --pid; removing the quotes and then the
      // leading space leaves the placeholder PID.
      std::string rest = plain(line.substr(line.find(' ') + 1));
      const size_t space = rest.find(' ');
      // For a flag without a placeholder space is npos, and substr then takes the whole rest as
      // the name.
      const std::string name = rest.substr(0, space);
      std::string placeholder = space == std::string::npos ? "" : rest.substr(space + 1);
      std::erase(placeholder, '"');
      // .BI and .BR join their arguments without a gap, so the page carries the separating space
      // inside the quotes. It has to go, because the option table's placeholders are compared
      // without it.
      if (!placeholder.empty() && placeholder[0] == ' ') placeholder.erase(0, 1);
      // The map would silently keep just the later of two entries, so a duplicate has to be
      // reported before it is stored.
      EXPECT_FALSE(options.count(name)) << name << " described twice";
      options[name] = placeholder;
    }
    // Set last, so that the test above sees the state left by the previous line. It holds for one
    // line only and is cleared by whatever follows .TP.
    after_tp = line == ".TP";
  }
  return options;
}

// Both sides become maps from "--name" to placeholder, so an option missing on either side or a
// differing placeholder fails, while the order of the entries does not matter.
TEST(ManualPage, DescribesEveryOptionOfTheTableAndNoOther) {
#ifdef _WIN32
  GTEST_SKIP() << "the manual page is checked on the Linux side";
#endif
  // OVRINDLE_MANUAL_PAGE is a macro that must expand to the page's path as a string.
  std::ifstream file(OVRINDLE_MANUAL_PAGE);
  // Stops here with the path in the message; an unopened file would otherwise show up as a page
  // describing no options at all.
  ASSERT_TRUE(file) << OVRINDLE_MANUAL_PAGE;
  std::stringstream page;
  page << file.rdbuf();
  std::map<std::string, std::string> table;
  for (const OptionSpec& entry : CommandOptions())
    table[std::string("--") + entry.name] = entry.placeholder;
  const std::map<std::string, std::string> manual = ManualOptions(page.str());
  EXPECT_EQ(manual, table);
}

// The usage text shows each option with its placeholder, its help in one column.
TEST(Usage, ShowsEveryOptionInItsColumn) {
  const std::string usage = UsageText();
  for (const OptionSpec& entry : CommandOptions()) {
    // The leading newline and two spaces tie the match to the start of an option's own line, so a
    // mention of the option inside another's help text is not found.
    std::string shown = std::string("\n  --") + entry.name;
    if (*entry.placeholder != '\0') shown += std::string(" ") + entry.placeholder;
    // The added space ends the match at a whole word, so an option whose name begins another's, as
    // --task would begin --task-x, is not found in the longer one's line.
    const size_t at = usage.find(shown + " ");
    // The position is used in arithmetic below, which would wrap around with npos, so the test
    // cannot go on without a match.
    ASSERT_NE(at, std::string::npos) << shown;
    // at is the newline, so the line runs from at + 1 up to the next newline, and the help must
    // start at offset 29 counted from 0. The search takes the first occurrence of the help's first
    // character in that line, so this character must not already occur in the option's name or
    // placeholder. The help must not be empty either, as front() needs a character.
    EXPECT_EQ(usage.substr(at + 1, usage.find('\n', at + 1) - at - 1).find(entry.help.front()), 29u)
        << shown;
  }
}

}  // namespace
}  // namespace ovrindle
