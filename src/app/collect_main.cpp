// ovrindle-collect: a collection run from a terminal, for scheduled jobs. Collects the list
// pages for the given criteria and writes the export to a file or standard output.

#include <getopt.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "collect/criteria.h"
#include "collect/data/lookup_tables.h"
#include "collect/run.h"
#include "export/export.h"
#include "export/write_file.h"
#include "text/bytes.h"
#include "text/gbk.h"
#include "text/identity.h"
#include "text/messages.h"
#include "text/settings.h"
#ifdef _WIN32
#include "app/console_windows.h"
#endif

namespace ovrindle {
namespace {

constexpr int kExitCollected = 0;
constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoData = 3;
constexpr int kExitIncomplete = 4;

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
      "  --list                     print the category, credit and location indices\n"
      "  --help                     this text\n"
      "  --version                  the program's name and version\n"
      "\n"
      "Every option also takes the form --option=VALUE. Exit status: 0 rows collected\n"
      "(also when stopped by Ctrl-C, with a note), 4 rows written but the run was cut\n"
      "short by a failed list page or some lookups failed (the lines after the total say\n"
      "what and why), 3 no data, 2 bad usage or settings, 1 the export could not be\n"
      "written.\n",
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

struct Options {
  SearchCriteria criteria;
  RunOptions run;
  ExportFormat format = ExportFormat::Csv;
  bool utf8 = false;
  std::string output;
  Settings settings;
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
};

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
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  o.settings = SettingsFromEnvironment();
  bool have_pid = false;
  SearchCriteria& c = o.criteria;
  opterr = 0;
  int id = 0;
  while ((id = getopt_long(argc, argv, ":", kOptions, nullptr)) != -1) {
    const std::string value = optarg ? optarg : "";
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
          o.format = ExportFormat::Xml;
        else if (value == "csv")
          o.format = ExportFormat::Csv;
        else if (value == "json")
          o.format = ExportFormat::Json;
        else if (value == "xlsx")
          o.format = ExportFormat::Xlsx;
        else
          throw UsageError{"--format: \"" + value + "\" must be xml, csv, json or xlsx"};
        break;
      case kEncoding:
        if (value != "gbk" && value != "utf-8")
          throw UsageError{"--encoding: \"" + value + "\" must be gbk or utf-8"};
        o.utf8 = value == "utf-8";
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
  if (optind < argc) throw UsageError{std::string("unexpected argument \"") + argv[optind] + "\""};
  if (!have_pid) throw UsageError{"--pid: your affiliate PID is required"};
  if (auto error = CheckSettings(o.settings)) throw UsageError{*error};
  if (o.utf8) {
    if (o.format == ExportFormat::Xml) o.format = ExportFormat::XmlUtf8;
    if (o.format == ExportFormat::Csv) o.format = ExportFormat::CsvUtf8;
    if (o.format == ExportFormat::Json) o.format = ExportFormat::JsonUtf8;
  }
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
  void SetSequence(size_t row, std::string sequence) override {
    TableObserver::SetSequence(row, std::move(sequence));
    if (terminal_) Show();
  }
  void Finished() override {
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
};

#ifndef _WIN32
// Ends the process the way the signal would have, had it not been blocked for sigwait.
[[noreturn]] void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  std::_Exit(128 + signal);
}
#endif

int Run(int argc, char** argv) {
  std::optional<Options> options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "ovrindle-collect: %s\n", e.message.c_str());
    return kExitUsage;
  }
  if (!options) return kExitCollected;
  const SearchCriteria criteria = NormalizeCriteria(options->criteria);
  const bool to_stdout = options->output.empty() || options->output == "-";
  // A file that cannot be written is found before the first request, not after the run.
  if (!to_stdout) {
    if (auto error = CheckWritable(options->output)) {
      std::fprintf(stderr, "ovrindle-collect: %s\n", error->c_str());
      return kExitWriteFailed;
    }
  }

  // Ctrl-C (or a scheduler's SIGTERM) stops after the rows in progress, as the window's Stop
  // does, so the rows so far are still written (a request that does not end within a short
  // grace is given up); a second one aborts every request in flight. Once the run is over,
  // the export may block (a FIFO without a reader, a full pipe), and there any signal ends
  // the program at once, as it would without this handling.
  RunControl control;
  static std::atomic<bool> exporting{false};  // read by the signal thread until the end
#ifdef _WIN32
  StopOnConsoleInterrupt(control, exporting);
#else
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([&control, signals] {
    for (int count = 0;; ++count) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) return;
      if (exporting.load()) EndBySignal(signal);
      if (count == 0)
        control.RequestStop();
      else
        control.Abort();
    }
  }).detach();
#endif

  ResultTable table;
  ProgressObserver observer(table);
  Collector collector(options->settings);
  const RunResult result = collector.CollectData(criteria, control, observer, options->run);

  if (result.outcome == RunOutcome::NoData) {
    // As the window's box: the text, and why the first page failed underneath.
    std::fprintf(stderr, "%s\n", kNoDataText);
    if (!result.failure.empty()) std::fprintf(stderr, "%s\n", result.failure.c_str());
    return kExitNoData;
  }
  exporting.store(true);  // before the total is shown: a signal from here on ends the program
  std::fprintf(stderr, "%s\n", TotalText(table.size()).c_str());
  // What was not clean, one line each: the page that ended the run, the failed lookups...
  for (const std::string& line : OutcomeLines(result)) std::fprintf(stderr, "%s\n", line.c_str());
  const int collected = result.Incomplete() ? kExitIncomplete : kExitCollected;
  const SellerColumns seller = criteria.WithSeller ? SellerColumns::With : SellerColumns::Without;

  if (to_stdout) {
    const auto [bytes, error] = ExportBytes(table, seller, options->format);
    if (error) {
      std::fprintf(stderr, "ovrindle-collect: cannot make the export: %s\n", error->c_str());
      return kExitWriteFailed;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      std::perror("ovrindle-collect: cannot write the export to standard output");
      return kExitWriteFailed;
    }
    return collected;
  }
  if (auto error = ExportFile(table, seller, options->format, options->output)) {
    std::fprintf(stderr, "ovrindle-collect: %s\n", error->c_str());
    return kExitWriteFailed;
  }
  return collected;
}

}  // namespace
}  // namespace ovrindle

int main(int argc, char** argv) {
#ifdef _WIN32
  ovrindle::UseUtf8Console(argc, argv);
#endif
  return ovrindle::Run(argc, argv);
}
