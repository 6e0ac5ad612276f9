// The command's option table, and the usage text it makes (see options.h).

#include "app/collect/options.h"

#include <algorithm>
#include <cstdio>

#include "app/collect/values.h"
#include "collect/data/lookup_tables.h"
#include "text/gbk.h"
#include "text/identity.h"

namespace ovrindle {
namespace {

void PrintLists() {
  auto print = [](const char* title, const std::vector<LookupEntry>& entries) {
    std::printf("%s\n", title);
    for (size_t i = 0; i < entries.size(); ++i)
      std::printf("  %2zu  %s\n", i, entries[i].item.c_str());
  };
  print("Categories (--category):", CategoryIds());
  print("Credit levels (--credit FROM:TO, -1 = none chosen):", CreditCodes());
  print("Locations (--location):", LocationValues());
}

constexpr unsigned kCollectOnly = kInCollect;
constexpr unsigned kWithExport = kInCollect | kInExportRun;

using K = OptionKind;
using V = const std::string&;
using O = Options&;
constexpr Handled kNext = Handled::Continue;

const char* const kUsageHead =
    "Usage: ovrindle-collect --pid DIGITS [options]\n"
    "\n"
    "Collects products from the affiliate platform's list pages and writes them as\n"
    "CSV (default), XML or JSON, in GBK (default) or UTF-8, or as an Excel workbook.\n"
    "\n";

const char* const kUsageTail =
    "\n"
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
    "Ovrindle/library.sqlite (rows, and each product's history), unless --no-library.\n";

// The column where an option's help starts in the usage text.
constexpr size_t kHelpColumn = 29;

}  // namespace

const std::vector<OptionSpec>& CommandOptions() {
  static const std::vector<OptionSpec> kOptions = {
      {"pid",
       true,
       "DIGITS",
       {"your affiliate PID (required; digits, or the back end's", "mm_DIGITS_N_N form)"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         const auto pid = Pid(value);
         if (!pid)
           throw UsageError{"--pid: \"" + value +
                            "\" must be decimal digits, or the mm_DIGITS_N_N form"};
         o.criteria.Pid = *pid;
         return kNext;
       }},
      {"keyword",
       true,
       "TEXT",
       {"search words (UTF-8); empty with category 0 means 包邮"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         auto gbk = Utf8ToGbk(value);
         if (!gbk) throw UsageError{"--keyword: the text is not UTF-8 or has characters GBK lacks"};
         o.criteria.Keyword = *gbk;
         return kNext;
       }},
      {"category",
       true,
       "INDEX",
       {"0..68, see --list (default 0, all categories)"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.criteria.CategoryIndex = Number("category", value, 0, Limits::kCategoryMax);
         return kNext;
       }},
      {"commission",
       true,
       "FROM:TO",
       {"commission rate range, 0..50 per cent"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         Range("commission", value, 0, Limits::kCommissionMax, Limits::kCommissionMax,
               o.criteria.CommissionFrom, o.criteria.CommissionTo);
         return kNext;
       }},
      {"promotion",
       true,
       "FROM:TO",
       {"30-day promotion count range, 0..999999"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         Range("promotion", value, 0, Limits::kPromotionMax, Limits::kPromotionMax,
               o.criteria.PromotionFrom, o.criteria.PromotionTo);
         return kNext;
       }},
      {"price",
       true,
       "FROM:TO",
       {"price range in yuan, FROM 0..999999, TO 0..999999999"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         Range("price", value, 0, Limits::kPriceFromMax, Limits::kPriceToMax, o.criteria.PriceFrom,
               o.criteria.PriceTo);
         return kNext;
       }},
      {"credit",
       true,
       "FROM:TO",
       {"seller credit indices -1..19 (see --list; -1 = none)"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         Range("credit", value, Limits::kCreditNone, Limits::kCreditMax, Limits::kCreditMax,
               o.criteria.CreditFromIndex, o.criteria.CreditToIndex);
         return kNext;
       }},
      {"location",
       true,
       "INDEX",
       {"0..61, see --list (default 0, all regions)"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.criteria.LocationIndex = Number("location", value, 0, Limits::kLocationMax);
         return kNext;
       }},
      {"mall",
       false,
       "",
       {"mall sellers (淘宝商城) only"},
       K::Setting,
       kCollectOnly,
       [](V, O o) {
         o.criteria.MallOnly = true;
         return kNext;
       }},
      {"pages",
       true,
       "N",
       {"list pages to collect, 1..100 (default 1)"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.criteria.Pages = Number("pages", value, Limits::kPagesMin, Limits::kPagesMax);
         return kNext;
       }},
      {"with-seller",
       false,
       "",
       {"also read each seller's name, credit, location, shop link"},
       K::Setting,
       kCollectOnly,
       [](V, O o) {
         o.criteria.WithSeller = true;
         return kNext;
       }},
      {"parallel",
       true,
       "K",
       {"K requests at once, 1..16 (default 1): products' lookups",
        "flowing across pages, the next list page read ahead;", "rows and export stay the same"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.run.parallel = Number("parallel", value, 1, kMostParallel);
         return kNext;
       }},
      {"reuse-shops",
       false,
       "",
       {"read each shop's seller page once a run and copy its",
        "seller cells to the shop's other products"},
       K::Setting,
       kCollectOnly,
       [](V, O o) {
         o.run.reuse_shops = true;
         return kNext;
       }},
      {"retries",
       true,
       "N",
       {"try a request again up to N times, 0..5 (default 0), after",
        "a connection error, a time-out, a cut body or a 5xx answer;",
        "once 3 requests of one kind (list page, promotion code,",
        "shop page, shop code) in a row fail every try, that kind",
        "is tried once only until one succeeds: a path that stays",
        "down adds at most 3 x 0.625 x (2^N - 1) s of waiting per",
        "kind (N = 2: 5.6 s, N = 5: 58 s)"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.run.retries = Number("retries", value, 0, kMostRetries);
         return kNext;
       }},
      {"rate",
       true,
       "R",
       {"at most R requests a second, evenly spaced, 0.0000116",
        "(one a day) to 1000 (default: no cap)"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.run.rate = Rate(value);
         return kNext;
       }},
      {"dedupe",
       false,
       "",
       {"skip a product whose id was already collected this run"},
       K::Setting,
       kCollectOnly,
       [](V, O o) {
         o.run.dedupe = true;
         return kNext;
       }},
      {"format",
       true,
       "xml|csv|json|xlsx",
       {"export format (default csv)"},
       K::Setting,
       kWithExport,
       [](V value, O o) {
         if (value == "xml")
           o.export_as.format = ExportFormat::Xml;
         else if (value == "csv")
           o.export_as.format = ExportFormat::Csv;
         else if (value == "json")
           o.export_as.format = ExportFormat::Json;
         else if (value == "xlsx")
           o.export_as.format = ExportFormat::Xlsx;
         else
           throw UsageError{"--format: \"" + value + "\" must be xml, csv, json or xlsx"};
         return kNext;
       }},
      {"encoding",
       true,
       "gbk|utf-8",
       {"text encoding of csv, json and xml (default gbk); the",
        "workbook is always UTF-8 inside, as xlsx requires"},
       K::Setting,
       kWithExport,
       [](V value, O o) {
         if (value != "gbk" && value != "utf-8")
           throw UsageError{"--encoding: \"" + value + "\" must be gbk or utf-8"};
         o.export_as.encoding = value == "utf-8" ? ExportEncoding::Utf8 : ExportEncoding::Gbk;
         return kNext;
       }},
      {"output",
       true,
       "FILE",
       {"the export file; standard output when absent or -"},
       K::Setting,
       kWithExport | kInResume,
       [](V value, O o) {
         // An option where the file name belongs: the name was left out.
         if (value.size() > 1 && value[0] == '-')
           throw UsageError{"--output: \"" + value +
                            "\" looks like an option, not a file name (write ./" + value +
                            " for a file of that name)"};
         o.output = value;
         return kNext;
       }},
      {"affiliate-host",
       true,
       "H",
       {"overrides OVRINDLE_AFFILIATE_HOST"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.settings.AffiliateHost = value;
         return kNext;
       }},
      {"item-host",
       true,
       "H",
       {"overrides OVRINDLE_ITEM_HOST"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.settings.ItemHost = value;
         return kNext;
       }},
      {"click-host",
       true,
       "H",
       {"overrides OVRINDLE_CLICK_HOST"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.settings.ClickHost = value;
         return kNext;
       }},
      {"auction-code-token",
       true,
       "T",
       {"overrides OVRINDLE_AUCTION_CODE_TOKEN"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.settings.AuctionCodeToken = value;
         return kNext;
       }},
      {"no-library",
       false,
       "",
       {"do not keep the run in the product library"},
       K::Setting,
       kCollectOnly,
       [](V, O o) {
         o.library = false;
         return kNext;
       }},
      {"only-new",
       false,
       "",
       {"write only products no earlier run collected"},
       K::Setting,
       kCollectOnly,
       [](V, O o) {
         o.only_new = true;
         return kNext;
       }},
      {"since",
       true,
       "YYYY-MM-DD",
       {"write only products not collected since that day"},
       K::Setting,
       kCollectOnly,
       [](V value, O o) {
         if (!IsDate(value))
           throw UsageError{"--since: \"" + value + "\" is not a day as YYYY-MM-DD"};
         o.since = value;
         o.only_new = true;
         return kNext;
       }},
      {"resume",
       false,
       "[RUN]",
       {"take up the last interrupted (killed or stopped) run, or",
        "run RUN, with its own options, and write its whole export",
        "(to FILE instead with --output FILE)"},
       K::Mode,
       kInResume,
       [](V, O o) {
         o.mode = Mode::Resume;
         return kNext;
       },
       "; the run is taken up with its own options"},
      {"history",
       false,
       "",
       {"list the runs in the product library"},
       K::Mode,
       kInHistory,
       [](V, O o) {
         o.mode = Mode::History;
         return kNext;
       }},
      {"export-run",
       true,
       "RUN",
       {"write run RUN's rows again (with --format, --encoding,",
        "--output), without touching the network"},
       K::Mode,
       kInExportRun,
       [](V value, O o) {
         o.mode = Mode::ExportRun;
         o.run_id = RunId("export-run", value);
         return kNext;
       }},
      {"list",
       false,
       "",
       {"print the category, credit and location indices"},
       K::Info,
       kInEveryMode,
       [](V, O) {
         PrintLists();
         return Handled::Done;
       }},
      {"help",
       false,
       "",
       {"this text"},
       K::Info,
       kInEveryMode,
       [](V, O) {
         std::fputs(UsageText().c_str(), stdout);
         return Handled::Done;
       }},
      {"version",
       false,
       "",
       {"the program's name and version"},
       K::Info,
       kInEveryMode,
       [](V, O) {
         std::printf("ovrindle-collect %s\n", kApplicationVersion);
         return Handled::Done;
       }},
  };
  return kOptions;
}

std::string UsageText() {
  std::string text = kUsageHead;
  for (const OptionSpec& spec : CommandOptions()) {
    std::string left = std::string("  --") + spec.name;
    if (*spec.placeholder != '\0') left += std::string(" ") + spec.placeholder;
    for (const char* line : spec.help) {
      left.resize(std::max(left.size() + 1, kHelpColumn), ' ');
      text += left + line + "\n";
      left.clear();
    }
  }
  return text + kUsageTail;
}

}  // namespace ovrindle
