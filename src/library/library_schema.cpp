// The library's stored forms: the schema of a new file and the steps that raise an older
// one, and how states, criteria, options and arguments are written into the file and read
// back.

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "library/library_impl.h"
#include "library/platform.h"

namespace ovrindle {

std::string LocalTime(const char* format) {
  const std::tm local = LocalTimeNow();
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string Now() {
  return LocalTime("%Y-%m-%d %H:%M:%S");
}

const char* StateName(RunState state) {
  switch (state) {
    case RunState::Running:
      return "running";
    case RunState::Finished:
      return "finished";
    case RunState::Stopped:
      return "stopped";
    case RunState::Resumed:
      return "resumed";
    case RunState::Ignored:
      return "ignored";
    case RunState::Failed:
      return "failed";
    case RunState::NoData:
      return "nodata";
  }
  return "running";
}

RunState StateFrom(const std::string& name) {
  for (RunState s : {RunState::Running, RunState::Finished, RunState::Stopped, RunState::Resumed,
                     RunState::Ignored, RunState::Failed, RunState::NoData})
    if (name == StateName(s)) return s;
  return RunState::Running;
}

// The criteria and options as "name=value" lines; the keyword and PID as they are (GBK).
std::string CriteriaText(const SearchCriteria& c) {
  std::ostringstream out;
  out << "Keyword=" << c.Keyword << '\n'
      << "CategoryIndex=" << c.CategoryIndex << '\n'
      << "CommissionFrom=" << c.CommissionFrom << '\n'
      << "CommissionTo=" << c.CommissionTo << '\n'
      << "PromotionFrom=" << c.PromotionFrom << '\n'
      << "PromotionTo=" << c.PromotionTo << '\n'
      << "PriceFrom=" << c.PriceFrom << '\n'
      << "PriceTo=" << c.PriceTo << '\n'
      << "CreditFromIndex=" << c.CreditFromIndex << '\n'
      << "CreditToIndex=" << c.CreditToIndex << '\n'
      << "LocationIndex=" << c.LocationIndex << '\n'
      << "MallOnly=" << c.MallOnly << '\n'
      << "Pages=" << c.Pages << '\n'
      << "WithSeller=" << c.WithSeller << '\n'
      << "Pid=" << c.Pid << '\n';
  return out.str();
}

std::string OptionsText(const RunOptions& o) {
  std::ostringstream out;
  out.precision(17);
  out << "parallel=" << o.parallel << '\n'
      << "reuse_shops=" << o.reuse_shops << '\n'
      << "retries=" << o.retries << '\n'
      << "rate=" << o.rate << '\n'
      << "dedupe=" << o.dedupe << '\n';
  return out.str();
}

namespace {

// Calls `field(name, value)` for each "name=value" line.
template <typename F>
void EachField(const std::string& text, F field) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) field(line.substr(0, eq), line.substr(eq + 1));
  }
}

int Int(const std::string& value) {
  try {
    return std::stoi(value);
  } catch (...) {
    return 0;
  }
}

}  // namespace

SearchCriteria CriteriaFrom(const std::string& text) {
  SearchCriteria c;
  EachField(text, [&c](const std::string& name, const std::string& value) {
    if (name == "Keyword") c.Keyword = value;
    if (name == "CategoryIndex") c.CategoryIndex = Int(value);
    if (name == "CommissionFrom") c.CommissionFrom = Int(value);
    if (name == "CommissionTo") c.CommissionTo = Int(value);
    if (name == "PromotionFrom") c.PromotionFrom = Int(value);
    if (name == "PromotionTo") c.PromotionTo = Int(value);
    if (name == "PriceFrom") c.PriceFrom = Int(value);
    if (name == "PriceTo") c.PriceTo = Int(value);
    if (name == "CreditFromIndex") c.CreditFromIndex = Int(value);
    if (name == "CreditToIndex") c.CreditToIndex = Int(value);
    if (name == "LocationIndex") c.LocationIndex = Int(value);
    if (name == "MallOnly") c.MallOnly = value == "1";
    if (name == "Pages") c.Pages = Int(value);
    if (name == "WithSeller") c.WithSeller = value == "1";
    if (name == "Pid") c.Pid = value;
  });
  return c;
}

RunOptions OptionsFrom(const std::string& text) {
  RunOptions o;
  EachField(text, [&o](const std::string& name, const std::string& value) {
    if (name == "parallel") o.parallel = Int(value);
    if (name == "reuse_shops") o.reuse_shops = value == "1";
    if (name == "retries") o.retries = Int(value);
    if (name == "rate") {
      try {
        o.rate = std::stod(value);
      } catch (...) {
        o.rate = 0;
      }
    }
    if (name == "dedupe") o.dedupe = value == "1";
  });
  return o;
}

// Arguments one per line; an argument holds no line break (the command line gave them).
std::string JoinLines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + '\n';
  return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) items.push_back(line);
  return items;
}

// Named searches run by hand or on a schedule (task.h): criteria and options in their
// stored forms, the schedule's time and weekday bits, the due time last taken, and the
// folder a run leaves its kept rows' posters in.
#define TASKS_TABLE                                \
  "CREATE TABLE tasks("                            \
  "  id INTEGER PRIMARY KEY,"                      \
  "  name TEXT NOT NULL UNIQUE,"                   \
  "  criteria BLOB NOT NULL,"                      \
  "  options TEXT NOT NULL,"                       \
  "  keep TEXT NOT NULL DEFAULT 'all',"            \
  "  post_template TEXT NOT NULL DEFAULT '',"      \
  "  export_format TEXT NOT NULL DEFAULT 'csv',"   \
  "  export_encoding TEXT NOT NULL DEFAULT 'gbk'," \
  "  export_folder TEXT NOT NULL DEFAULT '',"      \
  "  export_name TEXT NOT NULL DEFAULT '',"        \
  "  at TEXT NOT NULL DEFAULT '',"                 \
  "  days INTEGER NOT NULL DEFAULT 127,"           \
  "  created TEXT NOT NULL DEFAULT '',"            \
  "  last_slot TEXT NOT NULL DEFAULT '',"          \
  "  last_run TEXT NOT NULL DEFAULT '',"           \
  "  posters_folder TEXT NOT NULL DEFAULT ''"      \
  ");"

const char* const kSchema = R"sql(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  program TEXT NOT NULL,
  started TEXT NOT NULL,
  ended TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL,
  pid INTEGER NOT NULL DEFAULT 0,
  criteria BLOB NOT NULL,
  options TEXT NOT NULL,
  command_args BLOB NOT NULL DEFAULT '',
  pages_done INTEGER NOT NULL DEFAULT 0,
  row_count INTEGER NOT NULL DEFAULT 0,
  outcome TEXT NOT NULL DEFAULT '',
  exported_to TEXT NOT NULL DEFAULT '',
  failure TEXT NOT NULL DEFAULT '',
  task TEXT NOT NULL DEFAULT ''
);
CREATE TABLE saved_rows(
  run INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  page INTEGER NOT NULL,
  item_id TEXT NOT NULL,
  shop_page BLOB NOT NULL,
  sequence TEXT NOT NULL,
  c0 BLOB, c1 BLOB, c2 BLOB, c3 BLOB, c4 BLOB, c5 BLOB, c6 BLOB, c7 BLOB,
  PRIMARY KEY(run, seq)
) WITHOUT ROWID;
CREATE TABLE products(
  item_id TEXT PRIMARY KEY,
  first_seen TEXT NOT NULL,
  first_run INTEGER NOT NULL,
  last_seen TEXT NOT NULL,
  last_run INTEGER NOT NULL,
  times_seen INTEGER NOT NULL,
  price BLOB NOT NULL,
  -- As they were before last_run: what the rows of last_run are set against.
  prev_price BLOB NOT NULL DEFAULT '',
  prev_seen TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;
CREATE TABLE prices(
  item_id TEXT NOT NULL,
  seen TEXT NOT NULL,
  price BLOB NOT NULL
);
CREATE INDEX prices_by_item ON prices(item_id);
)sql" TASKS_TABLE;

int Migrate(sqlite3* db, int64_t schema) {
  const auto exec = [db](const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  };
  if (schema < 1) return exec(kSchema);  // straight to the newest
  int rc = SQLITE_OK;
  // 1 to 2: why a failed run's page could not be fetched.
  if (schema < 2) rc = exec("ALTER TABLE runs ADD COLUMN failure TEXT NOT NULL DEFAULT ''");
  // 2 to 3: tasks, and the task a run ran for.
  if (rc == SQLITE_OK && schema < 3)
    rc = exec("ALTER TABLE runs ADD COLUMN task TEXT NOT NULL DEFAULT '';" TASKS_TABLE);
  // 3 to 4: a task's posters folder. A file from before 3 got it with the table just now.
  else if (rc == SQLITE_OK && schema < 4)
    rc = exec("ALTER TABLE tasks ADD COLUMN posters_folder TEXT NOT NULL DEFAULT ''");
  return rc;
}

}  // namespace ovrindle
