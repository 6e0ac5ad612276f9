// The command's option table (see options.h); usage.cpp makes the --help text from it.

#include "app/collect/options.h"

#include <algorithm>
#include <cstdio>

#include "app/collect/post_file.h"
#include "app/collect/values.h"
#include "app/language.h"
#include "collect/data/lookup_tables.h"
#include "text/gbk.h"
#include "text/identity.h"

namespace ovrindle {
namespace {

// Numbers the entries from 0 by their place in the lookup tables. These are the numbers that
// --category, --credit and --location take, so moving an entry in a table changes what a saved
// command line or task means.
void PrintLists() {
  auto print = [](const char* title, const std::vector<LookupEntry>& entries) {
    std::printf("%s\n", title);
    for (size_t i = 0; i < entries.size(); ++i)
      std::printf("  %2zu  %s\n", i, entries[i].item.c_str());
  };
  print(_("Categories (--category):"), CategoryIds());
  // The -1 is named in the caption because it has no entry in the table, whose numbering starts at
  // 0.
  print(_("Credit levels (--credit FROM:TO, -1 = none chosen):"), CreditCodes());
  print(_("Locations (--location):"), LocationValues());
}

// A task keeps a run's criteria, options and export, and a run of it may change them.
constexpr unsigned kCollectOnly = kInCollect | kInTask | kInSaveTask;
// Export options also apply to --export-run, which writes stored rows again and so can choose a
// new format, encoding or file, but has no use for criteria or request settings.
constexpr unsigned kWithExport = kInCollect | kInExportRun | kInTask | kInSaveTask;

using K = OptionKind;
using V = const std::string&;
using O = Options&;
// Handlers that store something return this. The three that have already printed their answer,
// list, help and version, return Handled::Done instead.
constexpr Handled kNext = Handled::Continue;

}  // namespace

// Each entry holds the option's name, whether it takes a value, the value's placeholder, the help
// text, its kind, the modes that accept it as a bit mask, and the handler. A handler checks its
// value before storing it in the Options and throws UsageError on a bad one. Help texts are marked
// with N_ and error texts go through _, since the table is built once while errors are worded when
// they occur.
const std::vector<OptionSpec>& CommandOptions() {
  static const std::vector<OptionSpec> kOptions = {
      {"pid", true, "DIGITS",
       N_("your affiliate PID (required; digits, or the back end's\n"
          "mm_DIGITS_N_N form)"),
       K::Setting, kCollectOnly,
       [](V value, O o) {
         // Either form of the PID is accepted. A value in neither form gives no result, and the
         // throw comes before the assignment, so the criteria are left as they were.
         const auto pid = Pid(value);
         if (!pid)
           throw UsageError{
               MessageText(_("--pid: \"%s\" must be decimal digits, or the mm_DIGITS_N_N form"),
                           value.c_str())};
         o.criteria.Pid = *pid;
         return kNext;
       }},
      {"keyword", true, "TEXT", N_("search words (UTF-8); empty with category 0 means 包邮"),
       K::Setting, kCollectOnly,
       [](V value, O o) {
         // The criteria hold the keyword in GBK although the command line gives UTF-8; the history
         // listing converts it back. A character without a GBK form is refused here, so the search
         // never runs with words other than those typed.
         auto gbk = Utf8ToGbk(value);
         if (!gbk)
           throw UsageError{_("--keyword: the text is not UTF-8 or has characters GBK lacks")};
         o.criteria.Keyword = *gbk;
         return kNext;
       }},
      {"category", true, "INDEX", N_("0..68, see --list (default 0, all categories)"), K::Setting,
       kCollectOnly,
       [](V value, O o) {
         // The help text spells the range out as 0..68 apart from Limits::kCategoryMax, so a
         // change to the limit needs the text changed too. The same goes for the other ranges
         // written out in this table.
         o.criteria.CategoryIndex = Number("category", value, 0, Limits::kCategoryMax);
         return kNext;
       }},
      {"commission", true, "FROM:TO", N_("commission rate range, 0..50 per cent"), K::Setting,
       kCollectOnly,
       [](V value, O o) {
         // Range fills both ends through its last two arguments. The two limits before them are
         // the highest FROM and the highest TO, here the same number.
         Range("commission", value, 0, Limits::kCommissionMax, Limits::kCommissionMax,
               o.criteria.CommissionFrom, o.criteria.CommissionTo);
         return kNext;
       }},
      {"promotion", true, "FROM:TO", N_("30-day promotion count range, 0..999999"), K::Setting,
       kCollectOnly,
       [](V value, O o) {
         Range("promotion", value, 0, Limits::kPromotionMax, Limits::kPromotionMax,
               o.criteria.PromotionFrom, o.criteria.PromotionTo);
         return kNext;
       }},
      {"price", true, "FROM:TO", N_("price range in yuan, FROM 0..999999, TO 0..999999999"),
       K::Setting, kCollectOnly,
       [](V value, O o) {
         // The two ends have different upper limits: a FROM may go up to 999999 and a TO up to
         // 999999999, so swapping the two limits would refuse valid prices.
         Range("price", value, 0, Limits::kPriceFromMax, Limits::kPriceToMax, o.criteria.PriceFrom,
               o.criteria.PriceTo);
         return kNext;
       }},
      {"credit", true, "FROM:TO", N_("seller credit indices -1..19 (see --list; -1 = none)"),
       K::Setting, kCollectOnly,
       [](V value, O o) {
         // The lower bound is kCreditNone rather than 0, because -1 is a valid answer here and
         // stands for an end that is not chosen.
         Range("credit", value, Limits::kCreditNone, Limits::kCreditMax, Limits::kCreditMax,
               o.criteria.CreditFromIndex, o.criteria.CreditToIndex);
         return kNext;
       }},
      {"location", true, "INDEX", N_("0..61, see --list (default 0, all regions)"), K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.criteria.LocationIndex = Number("location", value, 0, Limits::kLocationMax);
         return kNext;
       }},
      {"mall", false, "", N_("mall sellers (淘宝商城) only"), K::Setting, kCollectOnly,
       [](V, O o) {
         // This flag, like with-seller, reuse-shops and dedupe, can only be switched on: no option
         // in the table sets it back to false.
         o.criteria.MallOnly = true;
         return kNext;
       }},
      {"pages", true, "N", N_("list pages to collect, 1..100 (default 1)"), K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.criteria.Pages = Number("pages", value, Limits::kPagesMin, Limits::kPagesMax);
         return kNext;
       }},
      {"with-seller", false, "", N_("also read each seller's name, credit, location, shop link"),
       K::Setting, kCollectOnly,
       [](V, O o) {
         // This also decides the shape of the export: the flag is handed to WriteExport, which
         // picks the seller columns by it.
         o.criteria.WithSeller = true;
         return kNext;
       }},
      {"parallel", true, "K",
       N_("K requests at once, 1..16 (default 1): products' lookups\n"
          "flowing across pages, the next list page read ahead;\n"
          "rows and export stay the same"),
       K::Setting, kCollectOnly,
       [](V value, O o) {
         // How requests are made is kept in `run`, apart from the criteria that say what to
         // collect; Collect passes the two to the collector as separate arguments.
         o.run.parallel = Number("parallel", value, 1, kMostParallel);
         return kNext;
       }},
      {"reuse-shops", false, "",
       N_("read each shop's seller page once a run and copy its\n"
          "seller cells to the shop's other products"),
       K::Setting, kCollectOnly,
       [](V, O o) {
         o.run.reuse_shops = true;
         return kNext;
       }},
      {"retries", true, "N",
       N_("try a request again up to N times, 0..5 (default 0), after\n"
          "a connection error, a time-out, a cut body or a 5xx answer;\n"
          "once 3 requests of one kind (list page, promotion code,\n"
          "shop page, shop code) in a row fail every try, that kind\n"
          "is tried once only until one succeeds. A try again\n"
          "waits 0.5 s, 1 s, 2 s... (up to a quarter more) and, on\n"
          "a server that hangs, a try's whole time limit (60 s\n"
          "silent, at most 120 s): a request failing every try\n"
          "takes up to (N + 1) x 120 + 0.625 x (2^N - 1) s, and a\n"
          "path that stays down adds at most\n"
          "3 x (N x 120 + 0.625 x (2^N - 1)) s per kind\n"
          "(N = 2: 12 min, N = 5: 31 min)"),
       K::Setting, kCollectOnly,
       [](V value, O o) {
         // The help text's figures follow from the waits: the first is 0.5 s plus a quarter, 0.625
         // s, and each later one doubles, so N waits add up to 0.625 x (2^N - 1). For N = 2 that
         // is 1.875 s, and 3 x (240 + 1.875) is about 726 s, the 12 minutes stated. Changing the
         // waits, the time limit or the count of 3 means working these out again.
         o.run.retries = Number("retries", value, 0, kMostRetries);
         return kNext;
       }},
      {"rate", true, "R",
       N_("at most R requests a second, evenly spaced, 0.0000116\n"
          "(one a day) to 1000 (default: no cap)"),
       K::Setting, kCollectOnly,
       [](V value, O o) {
         // A fraction is allowed because the slowest rate is far below one a second: 0.0000116 x
         // 86400 seconds is about 1.002 requests a day.
         o.run.rate = Rate(value);
         return kNext;
       }},
      {"dedupe", false, "", N_("skip a product whose id was already collected this run"),
       K::Setting, kCollectOnly,
       [](V, O o) {
         // This concerns repeats within one run. Products seen in earlier runs are the business of
         // --only-new, which Collect applies to the finished table.
         o.run.dedupe = true;
         return kNext;
       }},
      {"format", true, "xml|csv|json|xlsx", N_("export format (default csv)"), K::Setting,
       kWithExport,
       [](V value, O o) {
         // The names are matched exactly, so "CSV" is refused. An unknown name throws before the
         // format is touched.
         if (value == "xml")
           o.export_as.format = ExportFormat::Xml;
         else if (value == "csv")
           o.export_as.format = ExportFormat::Csv;
         else if (value == "json")
           o.export_as.format = ExportFormat::Json;
         else if (value == "xlsx")
           o.export_as.format = ExportFormat::Xlsx;
         else
           throw UsageError{
               MessageText(_("--format: \"%s\" must be xml, csv, json or xlsx"), value.c_str())};
         return kNext;
       }},
      {"encoding", true, "gbk|utf-8",
       N_("text encoding of csv, json and xml (default gbk); the\n"
          "workbook is always UTF-8 inside, as xlsx requires"),
       K::Setting, kWithExport,
       [](V value, O o) {
         // Both names are checked first, so that the choice below can take whatever is not "utf-8"
         // as GBK.
         if (value != "gbk" && value != "utf-8")
           throw UsageError{
               MessageText(_("--encoding: \"%s\" must be gbk or utf-8"), value.c_str())};
         o.export_as.encoding = value == "utf-8" ? ExportEncoding::Utf8 : ExportEncoding::Gbk;
         return kNext;
       }},
      {"output", true, "FILE", N_("the export file; standard output when absent or -"), K::Setting,
       kWithExport | kInResume,
       [](V value, O o) {
         // An option where the file name belongs: the name was left out.
         if (value.size() > 1 && value[0] == '-')
           throw UsageError{MessageText(_("--output: \"%s\" looks like an option, not a file name "
                                          "(write ./%s for a file of that name)"),
                                        value.c_str(), value.c_str())};
         // A lone "-" gets past the check above because its size is 1, and ToStandardOutput reads
         // it as standard output, as it does an empty value. With `--output --format`, the value
         // "--format" is refused instead of becoming a file's name.
         o.output = value;
         return kNext;
       }},
      {"affiliate-host", true, "H", N_("overrides OVRINDLE_AFFILIATE_HOST"), K::Setting,
       kCollectOnly,
       [](V value, O o) {
         // Each of these four handlers replaces a single field, so settings not named on the
         // command line keep the values the Options came with. Collect builds its Collector from
         // them.
         o.settings.AffiliateHost = value;
         return kNext;
       }},
      {"item-host", true, "H", N_("overrides OVRINDLE_ITEM_HOST"), K::Setting, kCollectOnly,
       [](V value, O o) {
         o.settings.ItemHost = value;
         return kNext;
       }},
      {"click-host", true, "H", N_("overrides OVRINDLE_CLICK_HOST"), K::Setting, kCollectOnly,
       [](V value, O o) {
         o.settings.ClickHost = value;
         return kNext;
       }},
      {"auction-code-token", true, "T", N_("overrides OVRINDLE_AUCTION_CODE_TOKEN"), K::Setting,
       kCollectOnly,
       [](V value, O o) {
         o.settings.AuctionCodeToken = value;
         return kNext;
       }},
      {"no-library", false, "", N_("do not keep the run in the product library"), K::Setting,
       kInCollect,
       [](V, O o) {
         // A run without the library leaves no record, so --history does not list it and --resume
         // cannot take it up.
         o.library = false;
         return kNext;
       }},
      {"only-new", false, "", N_("write only products no earlier run collected"), K::Setting,
       kInCollect,
       [](V, O o) {
         o.only_new = true;
         return kNext;
       }},
      {"since", true, "YYYY-MM-DD", N_("write only products not collected since that day"),
       K::Setting, kInCollect,
       [](V value, O o) {
         // The day is checked here, before any request is made, rather than when the rows are
         // filtered at the end of the run.
         if (!IsDate(value))
           throw UsageError{
               MessageText(_("--since: \"%s\" is not a day as YYYY-MM-DD"), value.c_str())};
         o.since = value;
         // A day implies --only-new. Collect's check that the library could be opened looks at
         // only_new and not at the day, so without this line a --since run would go on without the
         // library it needs.
         o.only_new = true;
         return kNext;
       }},
      {"only-drops", false, "",
       N_("write only products cheaper than the last run that saw\n"
          "them; with --only-new, products new or cheaper"),
       K::Setting, kInCollect,
       [](V, O o) {
         // Kept apart from only_new, since both may be given: Collect puts the two flags side by
         // side into one KeepFilter.
         o.only_drops = true;
         return kNext;
       }},
      {"post", true, "FILE",
       N_("also write the kept rows through the post template to\n"
          "FILE (UTF-8 text, a blank line between products); rows\n"
          "without a promotion link are left out and counted; the\n"
          "export is then written only with --output"),
       K::Setting, kInCollect | kInTask,
       [](V value, O o) {
         // An empty name is refused because Collect takes an empty `post` to mean that no posts
         // are wanted, and would quietly write the plain export instead.
         if (value.empty() || (value.size() > 1 && value[0] == '-'))
           throw UsageError{MessageText(_("--post: \"%s\" is not a file name"), value.c_str())};
         // Setting this changes where the rows go: with no --output as well, Collect writes no
         // export, not even to standard output.
         o.post = value;
         return kNext;
       }},
      {"posters", true, "DIR",
       N_("also draw a poster (PNG: picture, title, price, QR code of\n"
          "the promotion link) of each kept row into DIR, made when\n"
          "missing; rows without a promotion link get none; the\n"
          "export is then written only with --output"),
       K::Setting, kCollectOnly,
       [](V value, O o) {
         // The same check as for --post, and for the same reason: an empty folder name would read
         // as no posters wanted.
         if (value.empty() || (value.size() > 1 && value[0] == '-'))
           throw UsageError{
               MessageText(_("--posters: \"%s\" is not a folder name"), value.c_str())};
         o.posters = value;
         return kNext;
       }},
      {"template", true, "TEXT",
       N_("the post template (UTF-8), with fields such as {标题},\n"
          "{价格}, {推广链接}, {原价}, {降价}, {最低价}; \"default\" and\n"
          "\"drops\" name the built-in ones (default: default)"),
       K::Setting, kCollectOnly,
       [](V value, O o) {
         // The encoding is checked on the text as given, before it is looked up as the name of a
         // built-in template.
         if (!IsUtf8(value)) throw UsageError{_("--template: the text is not UTF-8")};
         o.post_template = PostTemplateNamed(value);
         // Collect falls back to the default template when this field is empty, so an empty one
         // must be refused here or the user would get posts in a form not asked for.
         if (o.post_template.empty()) throw UsageError{_("--template: the template is empty")};
         return kNext;
       }},
      {"template-file", true, "FILE", N_("the post template read from FILE (UTF-8)"), K::Setting,
       kCollectOnly,
       [](V value, O o) {
         // This fills the same field as --template, so if both are handled the later one stands.
         o.post_template = ReadTemplateFile(value);
         return kNext;
       }},
      {"resume", false, "[RUN]",
       N_("take up the last interrupted (killed or stopped) run, or\n"
          "run RUN, with its own options, and write its whole export\n"
          "(to FILE instead with --output FILE)"),
       K::Mode, kInResume,
       [](V, O o) {
         // RUN may be left out, so the entry is marked as taking no value and this handler sets
         // just the mode; a run number is not read here. The text after the handler is a further
         // field that no other entry fills.
         o.mode = Mode::Resume;
         return kNext;
       },
       N_("; the run is taken up with its own options")},
      {"history", false, "", N_("list the runs in the product library"), K::Mode, kInHistory,
       [](V, O o) {
         o.mode = Mode::History;
         return kNext;
       }},
      {"export-run", true, "RUN",
       N_("write run RUN's rows again (with --format, --encoding,\n"
          "--output), without touching the network"),
       K::Mode, kInExportRun,
       [](V value, O o) {
         o.mode = Mode::ExportRun;
         // RunId deals with the form of the number alone. Whether such a run exists is found out
         // by ExportRun, which warns and returns kExitUsage if the library has none.
         o.run_id = RunId("export-run", value);
         return kNext;
       }},
      {"task", true, "NAME",
       N_("run the task NAME: its criteria, options, keep and export\n"
          "(the options given beside it change them for this run)"),
       K::Mode, kInTask,
       [](V value, O o) {
         o.mode = Mode::Task;
         // The name shares one field with --save-task and --delete-task, and the mode tells what
         // is to be done with it. In Collect, a name that is not empty also files the run under
         // that task.
         o.task = value;
         return kNext;
       }},
      {"tasks", false, "", N_("list the tasks: name, schedule, keep, export, last run"), K::Mode,
       kInTasks,
       [](V, O o) {
         o.mode = Mode::Tasks;
         return kNext;
       }},
      {"save-task", true, "NAME",
       N_("store the criteria, options and export given as the task\n"
          "NAME (replacing one of that name); the export's name may\n"
          "carry {日期}, the run's day (default NAME-{日期}.FORMAT in\n"
          "the current folder)"),
       K::Mode, kInSaveTask,
       [](V value, O o) {
         // An empty name could not be told from no task at all, which is how Collect reads an
         // empty `task`.
         if (value.empty()) throw UsageError{_("--save-task: the task needs a name")};
         o.mode = Mode::SaveTask;
         o.task = value;
         return kNext;
       }},
      {"at", true, "HH:MM",
       N_("with --save-task: run the task each day at that time\n"
          "(see --run-due)"),
       K::Setting, kInSaveTask,
       [](V value, O o) {
         // The time is stored as the text given, so its form has to be right before it is kept
         // with the task.
         if (!IsTimeOfDay(value))
           throw UsageError{MessageText(_("--at: \"%s\" is not a time as HH:MM"), value.c_str())};
         o.at = value;
         return kNext;
       }},
      {"days", true, "DAYS",
       N_("with --at: only on these weekdays, as 1-5, 1,3,5, mon-fri,\n"
          "sat,sun or daily (the default)"),
       K::Setting, kInSaveTask,
       [](V value, O o) {
         // The result is optional so that the error can quote the whole value; `days` is not
         // assigned unless all of it was understood.
         const auto days = DaysFrom(value);
         if (!days)
           throw UsageError{MessageText(
               _("--days: \"%s\" must be weekdays such as 1-5, mon,wed or daily (1 = Monday)"),
               value.c_str())};
         o.days = *days;
         return kNext;
       }},
      {"keep", true, "WHAT",
       N_("with a task: what its export keeps, all (default), new,\n"
          "cheaper or new-or-cheaper"),
       K::Setting, kInSaveTask | kInTask,
       [](V value, O o) {
         // This is how a task says what --only-new and --only-drops say for a plain run; neither
         // of those two is accepted with --task or --save-task.
         const auto keep = TaskKeepFrom(value);
         if (!keep)
           throw UsageError{MessageText(
               _("--keep: \"%s\" must be all, new, cheaper or new-or-cheaper"), value.c_str())};
         o.keep = *keep;
         return kNext;
       }},
      {"delete-task", true, "NAME", N_("delete the task NAME"), K::Mode, kInDeleteTask,
       [](V value, O o) {
         // Nothing is deleted while the options are read: the handler notes the mode and the name,
         // and DeleteTask does the work.
         o.mode = Mode::DeleteTask;
         o.task = value;
         return kNext;
       }},
      {"run-due", false, "",
       N_("run, one after another, every task whose time came since\n"
          "it last ran (see below)"),
       K::Mode, kInRunDue,
       [](V, O o) {
         // No task name is stored, as the tasks to run are chosen by their times.
         o.mode = Mode::RunDue;
         return kNext;
       }},
      {"list", false, "", N_("print the category, credit and location indices"), K::Info,
       kInEveryMode,
       [](V, O) {
         // The lists are printed while the options are still being handled, and Done reports that
         // the request has been met. Being accepted in every mode, --list works beside any other
         // option.
         PrintLists();
         return Handled::Done;
       }},
      {"help", false, "", N_("this text"), K::Info, kInEveryMode,
       [](V, O) {
         // fputs writes the text as it stands: a percent sign in it is not taken for a conversion,
         // and no newline is added, so the text must bring its own.
         std::fputs(UsageText().c_str(), stdout);
         return Handled::Done;
       }},
      {"version", false, "", N_("the program's name and version"), K::Info, kInEveryMode,
       [](V, O) {
         std::printf("ovrindle-collect %s\n", kApplicationVersion);
         return Handled::Done;
       }},
  };
  // The table is static, so the reference stays valid after the call and every caller shares the
  // same entries.
  return kOptions;
}

}  // namespace ovrindle
