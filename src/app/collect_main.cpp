// ovrindle-collect: a collection run from a terminal, for scheduled jobs. Collects the list
// pages for the given criteria and writes the export to a file or standard output.

#include <getopt.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "collect/criteria.h"
#include "collect/data/lookup_tables.h"
#include "collect/run.h"
#include "export/export.h"
#include "export/write_file.h"
#include "library/library.h"
#include "library/recorded_run.h"
#include "text/bytes.h"
#include "text/gbk.h"
#include "text/identity.h"
#include "text/messages.h"
#include "text/settings.h"

namespace ovrindle {
namespace {

constexpr int kExitCollected = 0;
constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoData = 3;
constexpr int kExitIncomplete = 4;

// The program's name in the product library.
constexpr const char* kProgram = "ovrindle-collect";

// The fastest cap --rate takes (the slowest is the engine's: one request a day).
constexpr double kFastestRate = 1000;

void PrintUsage(FILE* out) {
  std::fputs(
      "Usage: ovrindle-collect --pid DIGITS [options]\n"
      "\n"
      "Collects products from the affiliate platform's list pages and writes them as\n"
      "CSV (default), XML or JSON, in GBK (default) or UTF-8, or as an Excel workbook.\n"
      "\n"
      "  --pid DIGITS               your affiliate PID (required; digits, or the back end's\n"
      "                             mm_DIGITS_N_N form)\n"
      "  --keyword TEXT             search words (UTF-8); empty with category 0 means 包邮\n"
      "  --category INDEX           0..68, see --list (default 0, all categories)\n"
      "  --commission FROM:TO       commission rate range, 0..50 per cent\n"
      "  --promotion FROM:TO        30-day promotion count range, 0..999999\n"
      "  --price FROM:TO            price range in yuan, FROM 0..999999, TO 0..999999999\n"
      "  --credit FROM:TO           seller credit indices -1..19 (see --list; -1 = none)\n"
      "  --location INDEX           0..61, see --list (default 0, all regions)\n"
      "  --mall                     mall sellers (淘宝商城) only\n"
      "  --pages N                  list pages to collect, 1..100 (default 1)\n"
      "  --with-seller              also read each seller's name, credit, location, shop link\n"
      "  --parallel K               K requests at once, 1..16 (default 1): products' lookups\n"
      "                             flowing across pages, the next list page read ahead;\n"
      "                             rows and export stay the same\n"
      "  --reuse-shops              read each shop's seller page once a run and copy its\n"
      "                             seller cells to the shop's other products\n"
      "  --retries N                try a request again up to N times, 0..5 (default 0), after\n"
      "                             a connection error, a time-out, a cut body or a 5xx answer;\n"
      "                             once 3 requests of one kind (list page, promotion code,\n"
      "                             shop page, shop code) in a row fail every try, that kind\n"
      "                             is tried once only until one succeeds: a path that stays\n"
      "                             down adds at most 3 x 0.625 x (2^N - 1) s of waiting per\n"
      "                             kind (N = 2: 5.6 s, N = 5: 58 s)\n"
      "  --rate R                   at most R requests a second, evenly spaced, 0.0000116\n"
      "                             (one a day) to 1000 (default: no cap)\n"
      "  --dedupe                   skip a product whose id was already collected this run\n"
      "  --format xml|csv|json|xlsx export format (default csv)\n"
      "  --encoding gbk|utf-8       text encoding of csv, json and xml (default gbk); the\n"
      "                             workbook is always UTF-8 inside, as xlsx requires\n"
      "  --output FILE              the export file; standard output when absent or -\n"
      "  --affiliate-host H         overrides OVRINDLE_AFFILIATE_HOST\n"
      "  --item-host H              overrides OVRINDLE_ITEM_HOST\n"
      "  --click-host H             overrides OVRINDLE_CLICK_HOST\n"
      "  --auction-code-token T     overrides OVRINDLE_AUCTION_CODE_TOKEN\n"
      "  --no-library               do not keep the run in the product library\n"
      "  --only-new                 write only products no earlier run collected\n"
      "  --since YYYY-MM-DD         write only products not collected since that day\n"
      "  --resume [RUN]             take up the last interrupted (killed or stopped) run, or\n"
      "                             run RUN, with its own options, and write its whole export\n"
      "  --history                  list the runs in the product library\n"
      "  --export-run RUN           write run RUN's rows again (with --format, --encoding,\n"
      "                             --output), without touching the network\n"
      "  --list                     print the category, credit and location indices\n"
      "  --help                     this text\n"
      "  --version                  the program's name and version\n"
      "\n"
      "Every option also takes the form --option=VALUE. Exit status: 0 rows collected\n"
      "(also when stopped by Ctrl-C, with a note), 4 rows written but the run was cut\n"
      "short by a failed list page or some lookups failed (the lines after the total say\n"
      "what and why), 3 no data, 2 bad usage or settings, 1 the export could not be\n"
      "written.\n"
      "\n"
      "Every run is kept as it goes in the product library, ${XDG_DATA_HOME:-~/.local/share}/\n"
      "Ovrindle/library.sqlite (rows, and each product's history), unless --no-library.\n",
      out);
}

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

struct UsageError {
  std::string message;
};

std::optional<long long> ParseInt(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

int Number(const char* option, const std::string& text, long long low, long long high) {
  const auto value = ParseInt(text);
  if (!value || *value < low || *value > high)
    throw UsageError{std::string("--") + option + ": \"" + text + "\" is not a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high)};
  return static_cast<int>(*value);
}

void Range(const char* option, const std::string& text, long long low, long long from_high,
           long long to_high, int& from, int& to) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos)
    throw UsageError{std::string("--") + option + ": \"" + text + "\" must be FROM:TO"};
  from = Number(option, text.substr(0, colon), low, from_high);
  to = Number(option, text.substr(colon + 1), low, to_high);
}

// A number of requests a second, such as 5 or 0.5, from one a day up to 1000.
double Rate(const std::string& text) {
  char* end = nullptr;
  const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= kSlowestRate) || value > kFastestRate ||
      text.find_first_not_of("0123456789.") != std::string::npos)
    throw UsageError{"--rate: \"" + text +
                     "\" is not a number of requests a second from 0.0000116 (one a day) "
                     "to 1000"};
  return value;
}

// The PID as digits: given so, or in the back end's mm_<PID>_<site>_<zone> form.
std::optional<std::string> Pid(const std::string& text) {
  auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (digits(text)) return text;
  std::string_view rest(text);
  if (rest.substr(0, 3) != "mm_") return std::nullopt;
  rest.remove_prefix(3);
  const size_t first = rest.find('_');
  const size_t second = first == std::string_view::npos ? first : rest.find('_', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (!digits(rest.substr(0, first)) || !digits(rest.substr(first + 1, second - first - 1)) ||
      !digits(rest.substr(second + 1)))
    return std::nullopt;
  return std::string(rest.substr(0, first));
}

// What the command is asked to do besides collecting.
enum class Mode { Collect, Resume, History, ExportRun };

struct Options {
  SearchCriteria criteria;
  RunOptions run;
  ExportChoice export_as{ExportFormat::Csv, ExportEncoding::Gbk};
  std::string output;
  Settings settings;
  bool library = true;
  bool only_new = false;
  std::string since;  // YYYY-MM-DD; only products not collected since then
  Mode mode = Mode::Collect;
  int64_t run_id = 0;  // of --resume RUN or --export-run RUN
};

enum OptionId {
  kPid = 256,
  kKeyword,
  kCategory,
  kCommission,
  kPromotion,
  kPrice,
  kCredit,
  kLocation,
  kMall,
  kPages,
  kWithSeller,
  kParallel,
  kReuseShops,
  kRetries,
  kRate,
  kDedupe,
  kFormat,
  kEncoding,
  kOutput,
  kAffiliateHost,
  kItemHost,
  kClickHost,
  kToken,
  kList,
  kHelp,
  kVersion,
  kNoLibrary,
  kOnlyNew,
  kSince,
  kResume,
  kHistory,
  kExportRun,
};

// A day as YYYY-MM-DD.
bool IsDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (const size_t i : std::initializer_list<size_t>{0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  const int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

int64_t RunId(const char* option, const std::string& text) {
  const auto value = text.size() <= 12 && !text.empty() &&
                             text.find_first_not_of("0123456789") == std::string::npos
                         ? std::optional<long long>(std::stoll(text))
                         : std::nullopt;
  if (!value || *value < 1)
    throw UsageError{std::string("--") + option + ": \"" + text + "\" is not a run number"};
  return *value;
}

// The long option just read, without its value: getopt_long has moved past it.
std::string OptionName(char** argv, int next) {
  const std::string given = next > 0 ? argv[next - 1] : "";
  return given.substr(0, given.find('='));
}

// Returns nothing when --help, --version or --list was handled.
std::optional<Options> ParseOptions(int argc, char** argv) {
  static const option kOptions[] = {
      {"pid", required_argument, nullptr, kPid},
      {"keyword", required_argument, nullptr, kKeyword},
      {"category", required_argument, nullptr, kCategory},
      {"commission", required_argument, nullptr, kCommission},
      {"promotion", required_argument, nullptr, kPromotion},
      {"price", required_argument, nullptr, kPrice},
      {"credit", required_argument, nullptr, kCredit},
      {"location", required_argument, nullptr, kLocation},
      {"mall", no_argument, nullptr, kMall},
      {"pages", required_argument, nullptr, kPages},
      {"with-seller", no_argument, nullptr, kWithSeller},
      {"parallel", required_argument, nullptr, kParallel},
      {"reuse-shops", no_argument, nullptr, kReuseShops},
      {"retries", required_argument, nullptr, kRetries},
      {"rate", required_argument, nullptr, kRate},
      {"dedupe", no_argument, nullptr, kDedupe},
      {"format", required_argument, nullptr, kFormat},
      {"encoding", required_argument, nullptr, kEncoding},
      {"output", required_argument, nullptr, kOutput},
      {"affiliate-host", required_argument, nullptr, kAffiliateHost},
      {"item-host", required_argument, nullptr, kItemHost},
      {"click-host", required_argument, nullptr, kClickHost},
      {"auction-code-token", required_argument, nullptr, kToken},
      {"list", no_argument, nullptr, kList},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"no-library", no_argument, nullptr, kNoLibrary},
      {"only-new", no_argument, nullptr, kOnlyNew},
      {"since", required_argument, nullptr, kSince},
      {"resume", no_argument, nullptr, kResume},
      {"history", no_argument, nullptr, kHistory},
      {"export-run", required_argument, nullptr, kExportRun},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  o.settings = SettingsFromEnvironment();
  bool have_pid = false;
  SearchCriteria& c = o.criteria;
  // Options other than the export's, for the modes that take only those or none.
  int collect_options = 0, export_options = 0;
  opterr = 0;
  optind = 0;  // parsed afresh: a resumed run's own options come after the command's
  int id = 0;
  while ((id = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1) {
    const std::string value = optarg ? optarg : "";
    if (id == kFormat || id == kEncoding || id == kOutput)
      ++export_options;
    else if (id != kResume && id != kHistory && id != kExportRun)
      ++collect_options;
    switch (id) {
      case kPid: {
        const auto pid = Pid(value);
        if (!pid)
          throw UsageError{"--pid: \"" + value +
                           "\" must be decimal digits, or the mm_DIGITS_N_N form"};
        c.Pid = *pid;
        have_pid = true;
        break;
      }
      case kKeyword: {
        auto gbk = Utf8ToGbk(value);
        if (!gbk) throw UsageError{"--keyword: the text is not UTF-8 or has characters GBK lacks"};
        c.Keyword = *gbk;
        break;
      }
      case kCategory:
        c.CategoryIndex = Number("category", value, 0, Limits::kCategoryMax);
        break;
      case kCommission:
        Range("commission", value, 0, Limits::kCommissionMax, Limits::kCommissionMax,
              c.CommissionFrom, c.CommissionTo);
        break;
      case kPromotion:
        Range("promotion", value, 0, Limits::kPromotionMax, Limits::kPromotionMax, c.PromotionFrom,
              c.PromotionTo);
        break;
      case kPrice:
        Range("price", value, 0, Limits::kPriceFromMax, Limits::kPriceToMax, c.PriceFrom,
              c.PriceTo);
        break;
      case kCredit:
        Range("credit", value, Limits::kCreditNone, Limits::kCreditMax, Limits::kCreditMax,
              c.CreditFromIndex, c.CreditToIndex);
        break;
      case kLocation:
        c.LocationIndex = Number("location", value, 0, Limits::kLocationMax);
        break;
      case kMall:
        c.MallOnly = true;
        break;
      case kPages:
        c.Pages = Number("pages", value, Limits::kPagesMin, Limits::kPagesMax);
        break;
      case kWithSeller:
        c.WithSeller = true;
        break;
      case kParallel:
        o.run.parallel = Number("parallel", value, 1, kMostParallel);
        break;
      case kReuseShops:
        o.run.reuse_shops = true;
        break;
      case kRetries:
        o.run.retries = Number("retries", value, 0, kMostRetries);
        break;
      case kRate:
        o.run.rate = Rate(value);
        break;
      case kDedupe:
        o.run.dedupe = true;
        break;
      case kFormat:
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
        break;
      case kEncoding:
        if (value != "gbk" && value != "utf-8")
          throw UsageError{"--encoding: \"" + value + "\" must be gbk or utf-8"};
        o.export_as.encoding = value == "utf-8" ? ExportEncoding::Utf8 : ExportEncoding::Gbk;
        break;
      case kOutput:
        // An option where the file name belongs: the name was left out.
        if (value.size() > 1 && value[0] == '-')
          throw UsageError{"--output: \"" + value +
                           "\" looks like an option, not a file name (write ./" + value +
                           " for a file of that name)"};
        o.output = value;
        break;
      case kAffiliateHost:
        o.settings.AffiliateHost = value;
        break;
      case kItemHost:
        o.settings.ItemHost = value;
        break;
      case kClickHost:
        o.settings.ClickHost = value;
        break;
      case kToken:
        o.settings.AuctionCodeToken = value;
        break;
      case kNoLibrary:
        o.library = false;
        break;
      case kOnlyNew:
        o.only_new = true;
        break;
      case kSince:
        if (!IsDate(value))
          throw UsageError{"--since: \"" + value + "\" is not a day as YYYY-MM-DD"};
        o.since = value;
        o.only_new = true;
        break;
      case kResume:
        o.mode = Mode::Resume;
        break;
      case kHistory:
        o.mode = Mode::History;
        break;
      case kExportRun:
        o.mode = Mode::ExportRun;
        o.run_id = RunId("export-run", value);
        break;
      case kList:
        PrintLists();
        return std::nullopt;
      case kHelp:
        PrintUsage(stdout);
        return std::nullopt;
      case kVersion:
        std::printf("ovrindle-collect %s\n", kApplicationVersion);
        return std::nullopt;
      case ':':
        throw UsageError{OptionName(argv, optind) + ": this option needs a value"};
      default:
        throw UsageError{(optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                      : OptionName(argv, optind)) +
                         ": unknown option (see --help)"};
    }
  }
  // --resume RUN: the run's number may follow as an argument of its own.
  if (o.mode == Mode::Resume && optind == argc - 1) o.run_id = RunId("resume", argv[optind++]);
  if (optind < argc) throw UsageError{std::string("unexpected argument \"") + argv[optind] + "\""};
  if (o.mode == Mode::Resume && (collect_options > 0 || export_options > 0))
    throw UsageError{"--resume: give it alone; the run is taken up with its own options"};
  if (o.mode == Mode::History && (collect_options > 0 || export_options > 0))
    throw UsageError{"--history: give it alone"};
  if (o.mode == Mode::ExportRun && collect_options > 0)
    throw UsageError{"--export-run: only --format, --encoding and --output go with it"};
  if (o.mode == Mode::Collect && !have_pid)
    throw UsageError{"--pid: your affiliate PID is required"};
  if (o.only_new && !o.library)
    throw UsageError{"--only-new and --since need the product library (not --no-library)"};
  if (auto error = CheckSettings(o.settings)) throw UsageError{*error};
  return o;
}

// Progress on standard error: a bar on a terminal, plain lines otherwise.
class ProgressObserver : public TableObserver {
 public:
  explicit ProgressObserver(ResultTable& table)
      : TableObserver(table), table_(table), terminal_(isatty(STDERR_FILENO) == 1) {}

  void PageStarted(int page, int pages) override {
    page_ = page;
    pages_ = pages;
    Show();
  }
  void RowStarted(const StartedRow& row) override {
    TableObserver::RowStarted(row);
    ids.resize(table_.size());
    if (row.row < ids.size()) ids[row.row] = row.item_id;
  }
  void RowCompleted(const CompletedRow& row) override {
    TableObserver::RowCompleted(row);
    if (terminal_) Show();
  }
  void Finished(const RunResult&) override {
    if (terminal_) std::fputc('\n', stderr);
  }

 private:
  void Show() {
    if (!terminal_) {
      std::fprintf(stderr, "page %d of %d, %zu rows so far\n", page_, pages_, table_.size());
      return;
    }
    constexpr int kWidth = 30;
    const int done = pages_ > 0 ? (page_ - 1) * kWidth / pages_ : 0;
    std::fprintf(stderr, "\r[%.*s%.*s] page %d of %d, %zu rows", done,
                 "##############################", kWidth - done, "..............................",
                 page_, pages_, table_.size());
    std::fflush(stderr);
  }

  ResultTable& table_;
  bool terminal_;
  int page_ = 0;
  int pages_ = 0;

 public:
  std::vector<std::string> ids;  // each row's product id
};

void Warn(const std::string& text) {
  std::fprintf(stderr, "ovrindle-collect: %s\n", text.c_str());
}

// The product library at its usual place; null (with the reason told) when it cannot be used.
std::unique_ptr<Library> OpenLibrary() {
  const std::string path = DefaultLibraryPath();
  if (path.empty()) {
    Warn("资料库的位置无法确定（没有 HOME 或 XDG_DATA_HOME），这次不使用资料库");
    return nullptr;
  }
  std::string problem;
  std::unique_ptr<Library> library = Library::Open(path, &problem);
  if (!problem.empty()) Warn(problem);
  return library;
}

// Writes the rows to the output the options name; the exit status for a good write.
int WriteExport(const ResultTable& table, const Options& o, bool with_seller, int status) {
  const SellerColumns seller = with_seller ? SellerColumns::With : SellerColumns::Without;
  if (o.output.empty() || o.output == "-") {
    const auto [bytes, error] = ExportBytes(table, seller, o.export_as);
    if (error) {
      Warn("cannot make the export: " + *error);
      return kExitWriteFailed;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      std::perror("ovrindle-collect: cannot write the export to standard output");
      return kExitWriteFailed;
    }
    return status;
  }
  if (auto error = ExportFile(table, seller, o.export_as, o.output)) {
    Warn(*error);
    return kExitWriteFailed;
  }
  return status;
}

int PrintHistory() {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  const std::optional<std::vector<LibraryRun>> runs = library->Runs();
  if (!runs) {
    Warn(library->problem());
    return kExitUsage;
  }
  std::printf("编号\t开始时间\t状态\t页数\t条数\t关键词\t导出到\n");
  for (const LibraryRun& run : *runs) {
    const std::string keyword = GbkToUtf8(run.criteria.Keyword);
    std::printf("%lld\t%s\t%s\t%d/%d\t%zu\t%s\t%s\n", static_cast<long long>(run.id),
                run.started.c_str(), RunStateText(run).c_str(), run.pages_done, run.criteria.Pages,
                run.rows, keyword.c_str(), run.exported_to.c_str());
  }
  return kExitCollected;
}

int ExportRun(const Options& o) {
  std::unique_ptr<Library> library = OpenLibrary();
  if (!library) return kExitUsage;
  const std::optional<LibraryRun> run = library->Run(o.run_id);
  if (!run) {
    Warn(!library->problem().empty()
             ? library->problem()
             : "资料库中没有第 " + std::to_string(o.run_id) + " 次采集（--history 列出全部）");
    return kExitUsage;
  }
  // A read cut short by a damaged page is an error, never a shorter export.
  std::optional<std::vector<SavedRow>> rows = library->Rows(run->id);
  if (!rows) {
    Warn(library->problem());
    return kExitUsage;
  }
  ResultTable table;
  for (SavedRow& row : *rows) table.Insert(table.size(), std::move(row.row));
  if (table.empty()) {
    std::fprintf(stderr, "%s\n", kNoDataText);
    return kExitNoData;
  }
  std::fprintf(stderr, "%s\n", TotalText(table.size()).c_str());
  const int status = WriteExport(table, o, run->criteria.WithSeller, kExitCollected);
  if (status == kExitCollected && !o.output.empty() && o.output != "-")
    RecordedRun::MarkExported(*library, run->id, o.output);
  return status;
}

int Run(int argc, char** argv) {
  std::optional<Options> options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& e) {
    Warn(e.message);
    return kExitUsage;
  }
  if (!options) return kExitCollected;
  if (options->mode == Mode::History) return PrintHistory();
  if (options->mode == Mode::ExportRun) return ExportRun(*options);

  // The run taken up: its own options, its rows so far, the page it goes on from.
  std::unique_ptr<Library> library;
  std::optional<LibraryRun> resumed;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (options->mode == Mode::Resume) {
    library = OpenLibrary();
    if (!library) {
      Warn("--resume needs the product library");
      return kExitUsage;
    }
    // Its options are read first; it is taken (once, whoever else asks) just before it goes
    // on.
    resumed =
        options->run_id > 0 ? library->Run(options->run_id) : library->LastInterrupted(kProgram);
    if (!resumed) {
      Warn(!library->problem().empty()
               ? library->problem()
               : TakeUpText(TakeUp::NotFound, options->run_id, std::string()));
      return kExitUsage;
    }
    if (resumed->program != kProgram || !resumed->Interrupted()) {
      Warn(TakeUpText(resumed->program != kProgram ? TakeUp::OtherProgram : TakeUp::NotInterrupted,
                      resumed->id, std::string()));
      return kExitUsage;
    }
    args = resumed->command_args;
    std::vector<char*> again = {argv[0]};
    for (std::string& arg : args) again.push_back(arg.data());
    again.push_back(nullptr);
    try {
      options = ParseOptions(static_cast<int>(again.size() - 1), again.data());
    } catch (const UsageError& e) {
      Warn("第 " + std::to_string(resumed->id) + " 次采集的选项无法再用：" + e.message);
      return kExitUsage;
    }
    if (!options || options->mode != Mode::Collect) return kExitUsage;
  }

  const SearchCriteria criteria = NormalizeCriteria(options->criteria);
  const bool to_stdout = options->output.empty() || options->output == "-";
  // The export's whole path, kept with the run: taken up from another folder, the run
  // writes the same file, and the history names it plainly.
  if (!to_stdout && !resumed) {
    options->output = WholePath(options->output);
    args.push_back("--output=" + options->output);
  }
  // A file that cannot be written is found before the first request, not after the run.
  if (!to_stdout) {
    if (auto error = CheckWritable(options->output)) {
      Warn(*error);
      return kExitWriteFailed;
    }
  }
  if (!library && options->library) {
    library = OpenLibrary();
    if (!library && options->only_new) {
      Warn("--only-new and --since need the product library");
      return kExitUsage;
    }
  }

  // Ctrl-C (or a scheduler's SIGTERM) stops after the rows in progress, as the window's Stop
  // does, so the rows so far are still written (a request that does not end within a short
  // grace is given up); a second one aborts every request in flight. Once the run is over,
  // the export may block (a FIFO without a reader, a full pipe), and there any signal ends
  // the program at once, as it would without this handling.
  RunControl control;
  static std::atomic<bool> exporting{false};  // read by the signal thread until the end
  StopOnInterrupt(control, exporting);

  ResultTable table;
  ProgressObserver observer(table);
  RunStart start;
  std::unique_ptr<RecordedRun> recorded;
  if (resumed) {
    RecordedRun::Taken taken = RecordedRun::TakeUp(*library, resumed->id, kProgram);
    if (taken.status != TakeUp::Taken) {
      Warn(TakeUpText(taken.status, resumed->id, taken.problem));
      return kExitUsage;
    }
    recorded = std::move(taken.run);
    start = recorded->Start(taken.rows);
    for (SavedRow& row : taken.rows) {
      table.Insert(table.size(), std::move(row.row));
      observer.ids.push_back(row.item_id);
    }
  } else if (library) {
    recorded = RecordedRun::Begin(*library, kProgram, criteria, options->run, args);
    if (!recorded) {
      Warn(library->problem() + "，这次不使用资料库");
      library.reset();
    }
  }
  const int64_t run_id = recorded ? recorded->id() : 0;

  Collector collector(options->settings);
  RunResult result;
  if (start.first_page > criteria.Pages) {
    // Every page was read before the run ended: only its export is left.
    result.outcome = RunOutcome::Collected;
    result.pages_asked = result.pages_read = criteria.Pages;
    if (recorded) {
      recorded->Finish(result);
      recorded->WriteEnd(*library);
    }
  } else if (recorded) {
    RunObserver& recorder = recorded->Record(std::move(library), observer);
    result = resumed ? collector.ContinueData(criteria, control, recorder, options->run, start)
                     : collector.CollectData(criteria, control, recorder, options->run);
    const RecordEnd& end = recorded->Finish(result);
    library = recorded->TakeWriter();
    if (const std::string unsaved = UnsavedText(end); !unsaved.empty()) Warn(unsaved);
  } else {
    result = collector.CollectData(criteria, control, observer, options->run);
  }
  if (result.outcome == RunOutcome::NoData && !table.empty())
    result.outcome = RunOutcome::Collected;

  if (result.outcome == RunOutcome::NoData) {
    // As the window's box: the text, and why the first page failed underneath.
    std::fprintf(stderr, "%s\n", kNoDataText);
    if (!result.failure.empty()) std::fprintf(stderr, "%s\n", result.failure.c_str());
    return kExitNoData;
  }
  exporting.store(true);  // before the total is shown: a signal from here on ends the program
  std::fprintf(stderr, "%s\n", TotalText(table.size()).c_str());
  // What was not clean, one line each: the page that ended the run, the failed lookups...
  if (const std::string outcome = OutcomeText(result); !outcome.empty())
    std::fprintf(stderr, "%s\n", outcome.c_str());
  const int collected = result.Incomplete() ? kExitIncomplete : kExitCollected;

  if (options->only_new && library) {
    // Only the products no earlier run collected (or none since the day given), numbered
    // afresh.
    ResultTable fresh;
    for (size_t row = 0; row < table.size(); ++row) {
      if (row < observer.ids.size() && !library->IsNew(run_id, observer.ids[row], options->since))
        continue;
      ResultRow kept = table[row];
      kept.Sequence = std::to_string(fresh.size() + 1);
      fresh.Insert(fresh.size(), std::move(kept));
    }
    std::fprintf(stderr, "新商品 %zu 条\n", fresh.size());
    table = std::move(fresh);
  }
  const int status = WriteExport(table, *options, criteria.WithSeller, collected);
  if (library && run_id > 0 && !to_stdout && status != kExitWriteFailed)
    RecordedRun::MarkExported(*library, run_id, options->output);
  return status;
}

}  // namespace
}  // namespace ovrindle

int main(int argc, char** argv) {
  ovrindle::UseUtf8Console(argc, argv);
  return ovrindle::Run(argc, argv);
}
