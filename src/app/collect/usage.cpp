// The command's --help text, made from the option table (see options.h).

#include <algorithm>
#include <string_view>

#include "app/collect/options.h"
#include "app/language.h"

namespace ovrindle {
namespace {

// Marked with N_ only, so this stays the English text: the constant is set before main() has
// called UseUserLanguage. UsageText looks it up through _() when it runs.
const char* const kUsageHead =
    N_("Usage: ovrindle-collect --pid DIGITS [options]\n"
       "\n"
       "Collects products from the affiliate platform's list pages and writes them as\n"
       "CSV (default), XML or JSON, in GBK (default) or UTF-8, or as an Excel workbook.\n"
       "\n");

// Appended as plain text and not run through a printf format, so nothing in it needs escaping. An
// option's own help belongs in the table, not here.
const char* const kUsageTail =
    N_("\n"
       "A range may also be written FROM-TO (--price 100-3000); a '-' that starts FROM or\n"
       "TO is the number's sign (--credit -1-5 is -1 to 5).\n"
       "\n"
       "Every option also takes the form --option=VALUE. Exit status: 0 rows collected\n"
       "(also when stopped by Ctrl-C, with a note), 4 rows written but the run was cut\n"
       "short by a failed list page or some lookups failed (the lines after the total say\n"
       "what and why), 3 no data, 2 bad usage or settings, 1 the export could not be\n"
       "written.\n"
       "\n"
       "Every run is kept as it goes in the product library, ${XDG_DATA_HOME:-~/.local/share}/\n"
       "Ovrindle/library.sqlite (rows, and each product's history), unless --no-library.\n"
       "\n"
       "Tasks live there too. One scheduler entry runs every task on its schedule: a time\n"
       "missed while the machine was off runs once at the next call, and two calls at once\n"
       "run a task once. In crontab -e:\n"
       "  */15 * * * * ovrindle-collect --run-due\n"
       "On Windows, once in a command prompt:\n"
       "  schtasks /create /tn Ovrindle /sc minute /mo 15 /tr \"C:\\Ovrindle\\ovrindle-collect.exe "
       "--run-due\"\n"
       "OVRINDLE_NOW=\"YYYY-MM-DD HH:MM\" sets the tasks' clock, for tests.\n");

// The column where an option's help starts in the usage text.
constexpr size_t kHelpColumn = 29;

}  // namespace

// Walks CommandOptions() in table order, so a new entry shows up here without a change to this
// function.
std::string UsageText() {
  std::string text = _(kUsageHead);
  for (const OptionSpec& entry : CommandOptions()) {
    std::string left = std::string("  --") + entry.name;
    if (*entry.placeholder != '\0') left += std::string(" ") + entry.placeholder;
    const std::string_view help = _(entry.help);
    // The bound is <= so that an empty help still prints its option's name on one line. On the
    // last line end equals help.size(), so start becomes size + 1 and the loop ends.
    for (size_t start = 0; start <= help.size();) {
      const size_t end = std::min(help.find('\n', start), help.size());
      // Pads to column 29 but keeps at least one space: a 14-character left part grows to 29, one
      // of 35 to 36, pushing its help right. After the first line left is empty, so further lines
      // are indented by 29 spaces.
      left.resize(std::max(left.size() + 1, kHelpColumn), ' ');
      text += left;
      text += help.substr(start, end - start);
      text += '\n';
      left.clear();
      start = end + 1;
    }
  }
  return text + _(kUsageTail);
}

}  // namespace ovrindle
