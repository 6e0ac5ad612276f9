/*
 * Stores runs, the rows they collected, and each product's sightings and price history in one
 * SQLite file. Library::Open checks, creates or migrates the file and moves a damaged one aside. A
 * run starts with BeginRun, grows by AddRows and closes with EndRun; TakeUpRun reopens an
 * interrupted one. Impl::Write wraps these writes in a transaction, except in TakeUpRun, which
 * runs its own, and Impl::Each steps the queries of the reading methods; both leave the last
 * failure's text in `problem`. Mark and IsNew compare run numbers in a product's record, so they
 * answer alike before and after AddRows has saved that product.
 */
#include "library/library.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "library/platform.h"

namespace ovrindle {
namespace {

namespace fs = std::filesystem;

// "OVRL" in the file's header: this program's libraries, told apart from other SQLite
// files.
constexpr int kApplicationId = 0x4F56524C;

// How long a write waits for another instance's transaction before it gives up.
constexpr int kBusyMs = 5000;

// The result has to fit 32 bytes with its terminator, because strftime leaves the buffer
// unspecified when it does not. The formats used here give 19 and 15 characters.
std::string LocalTime(const char* format) {
  const std::tm local = LocalTimeNow();
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// Fixed width with the year first, so comparing two of these texts as strings compares the times.
// IsNew relies on the first ten characters being the day.
std::string Now() {
  return LocalTime("%Y-%m-%d %H:%M:%S");
}

// These words are stored in runs.state, and the SQL of BeginRun, TakeUpRun and LastInterrupted
// spells some of them out. Changing one here means changing those queries and the rows already
// stored.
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

// Finds the state by trying StateName on each one, so a state added to the enum must join this
// list too; otherwise it is written properly and read back as Running, the answer for an unknown
// word.
RunState StateFrom(const std::string& name) {
  for (RunState s : {RunState::Running, RunState::Finished, RunState::Stopped, RunState::Resumed,
                     RunState::Ignored, RunState::Failed, RunState::NoData})
    if (name == StateName(s)) return s;
  return RunState::Running;
}

// The criteria and options as "name=value" lines; the keyword and PID as they are (GBK).
std::string CriteriaText(const SearchCriteria& c) {
  // CriteriaFrom looks for exactly these names. A value must hold no line break, since EachField
  // takes each line as a field of its own.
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
  // 17 significant digits are enough for a double to come back from std::stod as the same value;
  // the default of 6 would round the rate.
  out.precision(17);
  out << "parallel=" << o.parallel << '\n'
      << "reuse_shops=" << o.reuse_shops << '\n'
      << "retries=" << o.retries << '\n'
      << "rate=" << o.rate << '\n'
      << "dedupe=" << o.dedupe << '\n';
  return out.str();
}

// Calls `field(name, value)` for each "name=value" line.
template <typename F>
void EachField(const std::string& text, F field) {
  // The split is at the first '=', so a value may hold more of them: "Keyword=a=b" gives the name
  // "Keyword" and the value "a=b". A line without '=' is passed over.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) field(line.substr(0, eq), line.substr(eq + 1));
  }
}

// Text that does not start with a number, or whose number is out of int's range, gives 0 instead
// of an exception; "12abc" gives 12.
int Int(const std::string& value) {
  try {
    return std::stoi(value);
  } catch (...) {
    return 0;
  }
}

SearchCriteria CriteriaFrom(const std::string& text) {
  // A name missing from the text leaves the field at its default, and an unknown name is ignored,
  // so a run stored with fewer or more fields can still be read.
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
  // Every item ends in a line break, the last included, so empty arguments survive: {"a", ""}
  // becomes "a\n\n", which SplitLines turns back into "a" and "". An empty list gives empty text
  // and comes back empty.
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

// The newest schema, run as it stands for a new file, so a column added by a migration in
// OpenChecked belongs here as well. Columns that may hold GBK bytes are BLOB, as TEXT is meant for
// valid Unicode. The key of saved_rows keeps a run's rows together in seq order; prices keeps its
// rowid because History sorts by it.
constexpr const char* kSchema = R"sql(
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
  failure TEXT NOT NULL DEFAULT ''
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
)sql";

// One prepared statement, reset and cleared when it goes.
class Statement {
 public:
  // A failed prepare is not reported here: stmt_ stays null, and the first Step returns the error
  // kept in prepared_. Callers therefore bind without checking and look only at Step's result.
  Statement(sqlite3* db, const char* sql) {
    prepared_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // Binds a blob, which keeps the bytes as they are. SQLite never finds a blob equal to a text, so
  // values compared with TEXT columns, such as item_id, program or state, must go through
  // BindText. SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be passed.
  Statement& Bind(int i, const std::string& v) {
    sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindText(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step() {
    if (stmt_) return sqlite3_step(stmt_);
    return prepared_ != SQLITE_OK ? prepared_ : SQLITE_ERROR;
  }
  // Needed before a statement is used again: SQLite refuses new bindings on one that has been
  // stepped and not reset.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // Columns count from 0, while the parameters of Bind count from 1. Valid only after Step has
  // returned SQLITE_ROW.
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  // Reads TEXT and BLOB columns alike. SQLite gives a null pointer for NULL and for a blob of
  // length zero, and both become an empty string. The bytes are copied because the pointer is good
  // only until the next step, reset or finalize.
  std::string Text(int col) const {
    const void* data = sqlite3_column_blob(stmt_, col);
    const int size = sqlite3_column_bytes(stmt_, col);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepared_ = SQLITE_OK;
};

// A product's record in the products table.
struct Seen {
  int64_t first_run = 0, last_run = 0;
  std::string price, prev_price, last_seen, prev_seen;
};

bool Damaged(int code) {
  // The low byte of an extended result code is its primary code: SQLITE_CORRUPT_VTAB is 267, and
  // 267 & 0xff is 11, SQLITE_CORRUPT.
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

}  // namespace

struct Library::Impl {
  std::string path;
  sqlite3* db = nullptr;
  // The text of the last failure; a later Write or Each that succeeds clears it, so it has to be
  // read before the next call.
  std::string problem;

  ~Impl() {
    // sqlite3_open_v2 usually hands out a connection even when it fails, and that one has to be
    // closed too.
    if (db) sqlite3_close_v2(db);
  }

  // The user's text for a failed call of SQLite.
  std::string Failure(int code) const {
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
      return "资料库正被另一个程序使用（" + path + "）";
    if (primary == SQLITE_FULL) return "磁盘已满，资料库无法写入（" + path + "）";
    if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
        primary == SQLITE_IOERR)
      return "资料库无法写入（" + path + "）：" + sqlite3_errstr(code);
    if (Damaged(code)) return "资料库已损坏（" + path + "）";
    return std::string("资料库出错（") + path + "）：" + sqlite3_errstr(code);
  }

  int Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

  // Opens and checks the file: SQLITE_OK when usable, otherwise an SQLite error (damage
  // shows as SQLITE_NOTADB or SQLITE_CORRUPT) or -1 for a file of another program or a
  // newer schema, with `problem` set.
  int OpenChecked(std::string* problem);

  bool Fail(int code) {
    // Returns false so that a caller can record the failure and leave with one `return Fail(rc)`.
    problem = Failure(code);
    return false;
  }

  // The product's record; nullopt when it cannot be read (problem set), an empty record
  // when the product is unknown.
  std::optional<std::optional<Seen>> ReadSeen(const std::string& item_id);

  // Steps `q` through every row, calling `row(q)` for each; false (problem set) unless the
  // statement ran to its end: a read is whole or fails.
  template <typename F>
  bool Each(Statement& q, F row) {
    // Rows reach `row` before it is known whether the read will succeed, so on false the callers
    // drop what they have gathered.
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) row(q);
    if (rc != SQLITE_DONE) return Fail(rc);
    problem.clear();
    return true;
  }

  // Runs `body` in one write transaction; false (and nothing changed) when any step fails.
  template <typename F>
  bool Write(F body) {
    // IMMEDIATE takes the write lock at the start, so the wait for another instance happens here,
    // before the body has read anything. With a plain BEGIN, a body that reads first, as AddRows
    // does, could be refused at its first write.
    int rc = Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return Fail(rc);
    // The body's statements are its local variables, so they are finalized when it returns and
    // none is still open at COMMIT. A body may simply return its last Step, which is why
    // SQLITE_DONE counts as success.
    rc = body();
    if (rc == SQLITE_OK || rc == SQLITE_DONE) rc = Exec("COMMIT");
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      // Also needed when COMMIT itself failed, for instance as busy: the transaction then stays
      // open, and the next BEGIN on this connection would fail.
      Exec("ROLLBACK");
      return Fail(rc);
    }
    problem.clear();
    return true;
  }
};

int Library::Impl::OpenChecked(std::string* problem) {
  // The parameter `problem` hides the member of the same name; the members are reached through
  // `s`.
  Impl& s = *this;
  int rc =
      sqlite3_open_v2(s.path.c_str(), &s.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) return rc;
  sqlite3_busy_timeout(s.db, kBusyMs);
  // Read together (another instance may be making the file right now), in statements of
  // their own, ended before anything is written.
  int64_t app = 0, schema = 0;
  bool empty = true;
  // A plain BEGIN takes no write lock, and the first read fixes the moment the others see. Read
  // one by one, a file being made could show application id 0 first and tables afterwards, and be
  // taken for another program's.
  rc = s.Exec("BEGIN");
  if (rc != SQLITE_OK) return rc;
  {
    Statement header(s.db, "PRAGMA application_id");
    rc = header.Step();
    // Returning with the transaction open is fine here: Open gives up this connection after any
    // result but SQLITE_OK, and closing it ends the transaction.
    if (rc != SQLITE_ROW) return rc;
    app = header.Int(0);
  }
  {
    Statement version(s.db, "PRAGMA user_version");
    rc = version.Step();
    if (rc != SQLITE_ROW) return rc;
    schema = version.Int(0);
  }
  {
    Statement tables(s.db, "SELECT count(*) FROM sqlite_schema");
    rc = tables.Step();
    if (rc != SQLITE_ROW) return rc;
    empty = tables.Int(0) == 0;
  }
  // The read has to end here, because SQLite cannot switch to WAL inside a transaction.
  s.Exec("COMMIT");
  // A new file also has application id 0, so the id counts only once there are tables. This
  // refusal and the next come before the first write, so a file that is not ours to use stays as
  // it was.
  if (!empty && app != kApplicationId) {
    *problem = "资料库文件属于别的程序（" + s.path + "），这次不使用资料库";
    return -1;
  }
  if (schema > kLibrarySchema) {
    *problem = "资料库来自更新版本的程序（结构 " + std::to_string(schema) + "，本程序认得 " +
               std::to_string(kLibrarySchema) + "），这次不使用资料库";
    return -1;
  }
  // WAL lets other instances read while one writes. The mode stays with the file, which then has
  // "-wal" and "-shm" files beside it; Open moves those along when it sets a damaged library
  // aside.
  rc = s.Exec("PRAGMA journal_mode=WAL");
  if (rc != SQLITE_OK) return rc;
  // Holds for this connection only. In WAL mode NORMAL may lose the latest commits in a power cut
  // but does not damage the file.
  s.Exec("PRAGMA synchronous=NORMAL");
  if (empty || schema < kLibrarySchema) {
    // Migrations: from nothing straight to the newest; from 1 to 2 (a failed run's
    // reason). Later schemas add their steps here, each in the transaction that raises
    // user_version.
    rc = s.Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    {
      // Another instance may have made it while this one waited for the write lock.
      Statement again(s.db, "PRAGMA user_version");
      rc = again.Step();
      if (rc != SQLITE_ROW) {
        s.Exec("ROLLBACK");
        return rc;
      }
      schema = again.Int(0);
      // Step left SQLITE_ROW in rc, and the steps below go on only from SQLITE_OK, even when
      // neither branch has anything to run.
      rc = SQLITE_OK;
    }
    // At 0 the whole schema is made, with the failure column already in it. At 1 only that column
    // is added. If another instance has finished the work meanwhile, neither runs and just the two
    // header values are written again.
    if (schema < 1)
      rc = s.Exec(kSchema);
    else if (schema < 2)
      rc = s.Exec("ALTER TABLE runs ADD COLUMN failure TEXT NOT NULL DEFAULT ''");
    // Both values live in the file's header and are part of the transaction, so a rollback takes
    // them back together with the tables.
    if (rc == SQLITE_OK)
      rc = s.Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    if (rc == SQLITE_OK)
      rc = s.Exec(("PRAGMA user_version=" + std::to_string(kLibrarySchema)).c_str());
    if (rc == SQLITE_OK) rc = s.Exec("COMMIT");
    if (rc != SQLITE_OK) {
      s.Exec("ROLLBACK");
      return rc;
    }
  }
  // A quick look at each table's first and last pages, which damage mostly reaches (a
  // whole check would read the whole file, too slow for a large library at every start).
  for (const char* sql : {"SELECT max(id) FROM runs", "SELECT max(run) FROM saved_rows",
                          "SELECT max(item_id) FROM products", "SELECT max(rowid) FROM prices",
                          "SELECT * FROM saved_rows LIMIT 1", "SELECT * FROM products LIMIT 1",
                          "SELECT * FROM prices LIMIT 1"}) {
    // On an empty table max() still gives one row, holding NULL, while LIMIT 1 gives none; so both
    // SQLITE_ROW and SQLITE_DONE mean the pages could be read.
    Statement look(s.db, sql);
    rc = look.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

// Null means no library, with the reason in *problem. A library returned with *problem not empty
// is a new one made in place of a damaged file: the second attempt leaves the first one's message
// standing, so the caller should show it in both cases.
std::unique_ptr<Library> Library::Open(const std::string& path, std::string* problem) {
  std::string ignored;
  if (!problem) problem = &ignored;
  problem->clear();
  std::error_code ec;
  const fs::path file = fs::u8path(path);
  // An error here is not looked at; if the folder is missing after this, SQLite cannot open the
  // file and that failure is reported.
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  if (fs::exists(file, ec) && !fs::is_regular_file(file, ec)) {
    *problem = "资料库不是普通文件（" + path + "），这次不使用资料库";
    return nullptr;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    const int rc = impl->OpenChecked(problem);
    if (rc == SQLITE_OK) return std::unique_ptr<Library>(new Library(std::move(impl)));
    // The file belongs to another program or a newer schema: OpenChecked has set the message, and
    // the file must not be moved.
    if (rc == -1) return nullptr;
    // Only damage earns a second attempt. A busy file or a full disk must not get a good library
    // renamed, and a new file that also reads as damaged ends the loop.
    if (!Damaged(rc) || attempt == 1) {
      *problem = impl->Failure(rc) + "，这次不使用资料库";
      return nullptr;
    }
    // Damaged: kept aside with its journal files, and a new library made in its place.
    sqlite3_close_v2(impl->db);
    // The connection is closed before the rename because Windows does not rename a file SQLite
    // holds open; the null keeps ~Impl from closing it again.
    impl->db = nullptr;
    const std::string aside = path + ".damaged-" + LocalTime("%Y%m%d-%H%M%S");
    fs::rename(file, fs::u8path(aside), ec);
    if (ec) {
      *problem = "资料库已损坏（" + path + "），也无法改名保存，这次不使用资料库";
      return nullptr;
    }
    // SQLite finds these files by the database's name. They belong to the file set aside and may
    // hold commits not yet copied into it, so they take its new name and do not meet the new
    // library.
    for (const char* suffix : {"-wal", "-shm"}) {
      std::error_code ignore;
      if (fs::exists(fs::u8path(path + suffix), ignore))
        fs::rename(fs::u8path(path + suffix), fs::u8path(aside + suffix), ignore);
    }
    *problem = "资料库已损坏，已另存为 " + aside + "，并新建了资料库";
  }
  // Not reached in practice, since each way through the second attempt returns inside the loop.
  return nullptr;
}

Library::Library(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because the unique_ptr has to delete it.
Library::~Library() = default;

const std::string& Library::path() const {
  return impl_->path;
}

const std::string& Library::problem() const {
  return impl_->problem;
}

// Takes the place of kBusyMs for this connection; zero or less turns the waiting off.
void Library::SetBusyWait(std::chrono::milliseconds wait) {
  sqlite3_busy_timeout(impl_->db, static_cast<int>(wait.count()));
}

namespace {

// RunFrom reads these columns by position, so the order here and its indexes change together. The
// space at the end lets callers append WHERE or ORDER BY.
constexpr const char* kRunColumns =
    "SELECT id, program, started, ended, state, pid, criteria, options, command_args, "
    "pages_done, row_count, outcome, exported_to, failure FROM runs ";

LibraryRun RunFrom(const Statement& q) {
  LibraryRun r;
  r.id = q.Int(0);
  r.program = q.Text(1);
  r.started = q.Text(2);
  r.ended = q.Text(3);
  r.state = StateFrom(q.Text(4));
  // The pid stays in the row after a run has ended and may by then belong to another process, so
  // it is asked about only for a run marked as running.
  r.live = r.state == RunState::Running && ProcessAlive(q.Int(5));
  r.criteria = CriteriaFrom(q.Text(6));
  r.options = OptionsFrom(q.Text(7));
  r.command_args = SplitLines(q.Text(8));
  r.pages_done = static_cast<int>(q.Int(9));
  r.rows = static_cast<size_t>(q.Int(10));
  r.outcome = q.Text(11);
  r.exported_to = q.Text(12);
  r.failure = q.Text(13);
  return r;
}

}  // namespace

int64_t Library::BeginRun(const std::string& program, const SearchCriteria& criteria,
                          const RunOptions& options, const std::vector<std::string>& command_args) {
  Impl& s = *impl_;
  int64_t id = 0;
  const bool ok = s.Write([&] {
    Statement insert(s.db,
                     "INSERT INTO runs(program, started, state, pid, criteria, options, "
                     "command_args) VALUES(?, ?, 'running', ?, ?, ?, ?)");
    insert.BindText(1, program).BindText(2, Now()).Bind(3, CurrentProcessId());
    insert.Bind(4, CriteriaText(criteria)).BindText(5, OptionsText(options));
    insert.Bind(6, JoinLines(command_args));
    const int rc = insert.Step();
    // After a failed insert this is the id of some earlier one, so the id is returned only when
    // Write succeeded. SQLite numbers these rows from 1, which leaves 0 free to mean failure.
    id = sqlite3_last_insert_rowid(s.db);
    return rc;
  });
  return ok ? id : 0;
}

// With `run` 0 the newest interrupted run of `program` is taken, otherwise exactly the run named.
// It does not use Write, because answers such as NotFound or Busy have to roll back without
// counting as failures.
TakeUp Library::TakeUpRun(int64_t run, const std::string& program, LibraryRun* taken) {
  Impl& s = *impl_;
  // Found and taken under one write lock: of several processes asking at once, the first
  // one takes it, and the others find it Running in a live process.
  int rc = s.Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    s.Fail(rc);
    return TakeUp::Failed;
  }
  const auto give_up = [&s](int code) {
    s.Exec("ROLLBACK");
    s.Fail(code);
    return TakeUp::Failed;
  };
  // The question was answered, though no run was taken: the lock is released and `problem` is
  // emptied, so that only TakeUp::Failed comes with a message.
  const auto nothing = [&s](TakeUp answer) {
    s.Exec("ROLLBACK");
    s.problem.clear();
    return answer;
  };
  std::optional<LibraryRun> found;
  {
    // The joined text is a temporary, but it lives until the constructor has returned, and the
    // statement is compiled by then.
    Statement q(s.db, run == 0 ? (std::string(kRunColumns) +
                                  "WHERE program = ? AND state IN ('running', 'stopped', "
                                  "'failed') ORDER BY id DESC")
                                     .c_str()
                               : (std::string(kRunColumns) + "WHERE id = ?").c_str());
    if (run == 0)
      q.BindText(1, program);
    else
      q.Bind(1, run);
    while ((rc = q.Step()) == SQLITE_ROW) {
      LibraryRun r = RunFrom(q);
      // The SQL narrows by the stored state only; whether a process still lives is known once
      // RunFrom has asked the system. So the search for the newest run goes on past those that are
      // not interrupted.
      if (run != 0 || r.Interrupted()) {
        found = std::move(r);
        break;
      }
    }
    // Leaving by `break` keeps SQLITE_ROW in rc, so that is a good end here as well as
    // SQLITE_DONE.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return give_up(rc);
  }
  if (!found) return nothing(TakeUp::NotFound);
  if (found->program != program) return nothing(TakeUp::OtherProgram);
  // Asked before Interrupted(), so that a run still held by a live process gets its own answer.
  if (found->state == RunState::Running && found->live) return nothing(TakeUp::Busy);
  if (!found->Interrupted()) return nothing(TakeUp::NotInterrupted);
  {
    // Rows past the last finished page come from a page that was cut short and will be fetched
    // again; kept, they would appear twice. With pages_done 3, the rows of page 4 go and those of
    // pages 1 to 3 stay.
    Statement drop(s.db, "DELETE FROM saved_rows WHERE run = ? AND page > ?");
    rc = drop.Bind(1, found->id).Bind(2, found->pages_done).Step();
    if (rc != SQLITE_DONE) return give_up(rc);
  }
  {
    // The row count is taken again after the deletion above. `found` was read earlier, so the
    // caller gets the state, end and failure as they were before the run was taken, with only
    // `rows` brought up to date.
    Statement update(s.db,
                     "UPDATE runs SET state = 'running', pid = ?1, ended = '', failure = '', "
                     "row_count = (SELECT count(*) FROM saved_rows WHERE run = ?2) WHERE id = ?2 "
                     "RETURNING row_count");
    update.Bind(1, CurrentProcessId()).Bind(2, found->id);
    rc = update.Step();
    if (rc != SQLITE_ROW) return give_up(rc);
    found->rows = static_cast<size_t>(update.Int(0));
    // RETURNING hands out its row first; the statement is complete only when a further step gives
    // SQLITE_DONE.
    rc = update.Step();
    if (rc != SQLITE_DONE) return give_up(rc);
  }
  rc = s.Exec("COMMIT");
  if (rc != SQLITE_OK) return give_up(rc);
  s.problem.clear();
  if (taken) *taken = std::move(*found);
  return TakeUp::Taken;
}

// The rows, the products' records and the page count go in together or not at all. TakeUpRun
// depends on this: pages_done must not name a page whose rows were lost.
bool Library::AddRows(int64_t run, const std::vector<SavedRow>& rows, int pages_done) {
  Impl& s = *impl_;
  // One time for the whole batch, so a product's last_seen matches the time of the price recorded
  // with it.
  const std::string now = Now();
  return s.Write([&] {
    Statement insert(
        s.db,
        "INSERT OR REPLACE INTO saved_rows(run, seq, page, item_id, shop_page, sequence, "
        "c0, c1, c2, c3, c4, c5, c6, c7) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?)");
    Statement count(s.db, "SELECT coalesce(max(seq), 0) FROM saved_rows WHERE run = ?");
    count.Bind(1, run);
    int rc = count.Step();
    if (rc != SQLITE_ROW) return rc;
    // Numbering goes on from the highest seq saved: 1 for a run without rows, 41 after 40. A run
    // taken up again thus continues its own order.
    int64_t seq = count.Int(0);
    Statement product(s.db, "SELECT last_run, price, times_seen FROM products WHERE item_id = ?");
    // The right-hand sides all see the record as it was before the update. Say run 5 saw a product
    // at 30 and run 7 saves it at 25: prev_price becomes 30 and times_seen rises by 1. If run 7
    // saves it again at 24, last_run is already 7, so prev_price stays 30 and times_seen is
    // unchanged. Without the CASE, the second save would compare the run with itself.
    Statement seen(s.db,
                   "INSERT INTO products(item_id, first_seen, first_run, last_seen, last_run, "
                   "times_seen, price) VALUES(?1, ?2, ?3, ?2, ?3, 1, ?4) "
                   "ON CONFLICT(item_id) DO UPDATE SET "
                   "prev_price = CASE WHEN last_run = ?3 THEN prev_price ELSE price END, "
                   "prev_seen = CASE WHEN last_run = ?3 THEN prev_seen ELSE last_seen END, "
                   "times_seen = times_seen + (last_run <> ?3), "
                   "last_seen = ?2, last_run = ?3, price = ?4");
    Statement price(s.db, "INSERT INTO prices(item_id, seen, price) VALUES(?, ?, ?)");
    for (const SavedRow& r : rows) {
      insert.Bind(1, run).Bind(2, ++seq).Bind(3, r.page).BindText(4, r.item_id);
      insert.Bind(5, r.shop_page).BindText(6, r.row.Sequence);
      // Parameters 1 to 6 are bound above; the cells follow from 7 on, in the order of c0 to c7.
      for (int c = 0; c < kResultCells; ++c) insert.Bind(7 + c, r.row.Cells[size_t(c)]);
      rc = insert.Step();
      insert.Reset();
      if (rc != SQLITE_DONE) return rc;
      // A row without a product id is saved with its run but leaves products and prices alone,
      // where it would have no key.
      if (r.item_id.empty()) continue;
      const std::string& now_price = r.row.cell(Column::Price);
      // A new price (or a new product) goes into its price history.
      product.BindText(1, r.item_id);
      // Has to run before `seen`, which overwrites the price compared here.
      rc = product.Step();
      const bool known = rc == SQLITE_ROW;
      // Compared as text, so "9.9" after "9.90" counts as a change. The column is read before
      // Reset, which ends access to the row.
      const bool changed = !known || product.Text(1) != now_price;
      product.Reset();
      // A failed read looks like an unknown product up to this point; leaving here keeps it from
      // adding a price.
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
      seen.BindText(1, r.item_id).BindText(2, now).Bind(3, run).Bind(4, now_price);
      rc = seen.Step();
      seen.Reset();
      if (rc != SQLITE_DONE) return rc;
      if (changed) {
        price.BindText(1, r.item_id).BindText(2, now).Bind(3, now_price);
        rc = price.Step();
        price.Reset();
        if (rc != SQLITE_DONE) return rc;
      }
    }
    Statement update(s.db,
                     "UPDATE runs SET row_count = ?, pages_done = max(pages_done, ?) WHERE id = ?");
    // seq now equals the run's highest row number. The max() in the SQL keeps pages_done from
    // going back when a batch reports a lower page.
    return update.Bind(1, seq).Bind(2, pages_done).Bind(3, run).Step();
  });
}

// Sets pages_done to the value given, even a lower one, unlike AddRows. An id that matches no run
// changes nothing and still returns true, as an UPDATE without a match is no error to SQLite.
bool Library::EndRun(int64_t run, RunState state, int pages_done, const std::string& outcome,
                     const std::string& failure) {
  Impl& s = *impl_;
  return s.Write([&] {
    Statement update(s.db,
                     "UPDATE runs SET state = ?, ended = ?, pages_done = ?, outcome = ?, "
                     "failure = ? WHERE id = ?");
    update.BindText(1, StateName(state)).BindText(2, Now()).Bind(3, pages_done);
    return update.BindText(4, outcome).BindText(5, failure).Bind(6, run).Step();
  });
}

// Changes the state alone; the end time, outcome, failure and pid stay as they were.
bool Library::SetState(int64_t run, RunState state) {
  Impl& s = *impl_;
  return s.Write([&] {
    Statement update(s.db, "UPDATE runs SET state = ? WHERE id = ?");
    return update.BindText(1, StateName(state)).Bind(2, run).Step();
  });
}

bool Library::SetExported(int64_t run, const std::string& path_utf8) {
  Impl& s = *impl_;
  return s.Write([&] {
    Statement update(s.db, "UPDATE runs SET exported_to = ? WHERE id = ?");
    return update.BindText(1, path_utf8).Bind(2, run).Step();
  });
}

// Products and prices stay, so what the run collected still counts as seen and keeps its price
// history. The schema has no foreign key, so the run's rows are deleted explicitly.
bool Library::DeleteRun(int64_t run) {
  Impl& s = *impl_;
  return s.Write([&] {
    Statement rows(s.db, "DELETE FROM saved_rows WHERE run = ?");
    const int rc = rows.Bind(1, run).Step();
    if (rc != SQLITE_DONE) return rc;
    Statement runs(s.db, "DELETE FROM runs WHERE id = ?");
    return runs.Bind(1, run).Step();
  });
}

// An empty list means there are no runs; nullopt means the read failed.
std::optional<std::vector<LibraryRun>> Library::Runs() {
  std::vector<LibraryRun> runs;
  Statement q(impl_->db, (std::string(kRunColumns) + "ORDER BY id DESC").c_str());
  if (!impl_->Each(q, [&runs](const Statement& r) { runs.push_back(RunFrom(r)); }))
    return std::nullopt;
  return runs;
}

// nullopt stands both for no such run and for a failed read; problem() tells them apart, as it is
// empty after a whole read.
std::optional<LibraryRun> Library::Run(int64_t run) {
  std::optional<LibraryRun> found;
  Statement q(impl_->db, (std::string(kRunColumns) + "WHERE id = ?").c_str());
  q.Bind(1, run);
  if (!impl_->Each(q, [&found](const Statement& r) { found = RunFrom(r); })) return std::nullopt;
  return found;
}

// Only looks and takes nothing: another process may take the run before the caller acts, so
// TakeUpRun checks again under the write lock.
std::optional<LibraryRun> Library::LastInterrupted(const std::string& program) {
  std::optional<LibraryRun> found;
  Statement q(impl_->db, (std::string(kRunColumns) +
                          "WHERE program = ? AND state IN ('running', 'stopped', 'failed') "
                          "ORDER BY id DESC")
                             .c_str());
  q.BindText(1, program);
  // Read to the end even past the one found: a damaged page further on is still told.
  if (!impl_->Each(q, [&found](const Statement& r) {
        if (found) return;
        LibraryRun run = RunFrom(r);
        if (run.Interrupted()) found = std::move(run);
      }))
    return std::nullopt;
  return found;
}

std::optional<std::vector<SavedRow>> Library::Rows(int64_t run) {
  std::vector<SavedRow> rows;
  Statement q(impl_->db,
              "SELECT page, item_id, shop_page, sequence, c0, c1, c2, c3, c4, c5, c6, c7 "
              "FROM saved_rows WHERE run = ? ORDER BY seq");
  q.Bind(1, run);
  const bool whole = impl_->Each(q, [&rows](const Statement& r) {
    SavedRow saved;
    saved.page = static_cast<int>(r.Int(0));
    saved.item_id = r.Text(1);
    saved.shop_page = r.Text(2);
    saved.row.Sequence = r.Text(3);
    // The cells start at column 4, after page, item_id, shop_page and sequence.
    for (int c = 0; c < kResultCells; ++c) saved.row.Cells[size_t(c)] = r.Text(4 + c);
    rows.push_back(std::move(saved));
  });
  if (!whole) return std::nullopt;
  return rows;
}

RowMark Library::Mark(int64_t run, const std::string& item_id, const std::string& price) {
  RowMark mark;
  const auto seen = impl_->ReadSeen(item_id);
  // Unread, the row shows no mark: better than calling an old product new or a price changed.
  if (!seen) return mark;
  // A first_run equal to `run` means this run itself saved the product first, so it is still new
  // after AddRows.
  if (!*seen || (*seen)->first_run >= run) {
    mark.is_new = true;
    return mark;
  }
  // For run 7, before saving: last_run is 5 and price is 30, so 30 is the previous price. After
  // saving at 25: last_run is 7, price is 25 and prev_price is 30, so the answer is again 30.
  const Seen& p = **seen;
  // The price before this run: kept aside once this run has saved the product.
  mark.previous_price = p.last_run >= run ? p.prev_price : p.price;
  // Compared as numbers, unlike in AddRows: "9.9" and "9.90" are a change in the price history but
  // no move up or down here.
  const double before = std::strtod(mark.previous_price.c_str(), nullptr);
  const double now = std::strtod(price.c_str(), nullptr);
  if (now < before) mark.price = PriceMove::Down;
  if (now > before) mark.price = PriceMove::Up;
  return mark;
}

bool Library::IsNew(int64_t run, const std::string& item_id, const std::string& since) {
  const auto seen = impl_->ReadSeen(item_id);
  // Unread, the product counts as new: a row kept that might have been left out, never a
  // row left out of an export in silence (problem() tells the caller).
  if (!seen || !*seen || (*seen)->first_run >= run) return true;
  // Without a day, having been seen by any earlier run is enough to be not new.
  if (since.empty()) return false;
  // When it was last seen before this run, against the day given.
  const Seen& p = **seen;
  const std::string before = p.last_run >= run ? p.prev_seen : p.last_seen;
  // The first ten characters are the day, and in year-month-day order text compares as dates do. A
  // product last seen on the very day given is not smaller, so it does not count as new.
  return before.substr(0, 10) < since;
}

std::optional<std::optional<Seen>> Library::Impl::ReadSeen(const std::string& item_id) {
  Impl& s = *this;
  std::optional<Seen> seen;
  Statement q(s.db,
              "SELECT first_run, last_run, price, prev_price, last_seen, prev_seen "
              "FROM products WHERE item_id = ?");
  q.BindText(1, item_id);
  if (!s.Each(q, [&seen](const Statement& r) {
        // The braces fill Seen in the order its members are declared, which the SELECT follows.
        seen = Seen{r.Int(0), r.Int(1), r.Text(2), r.Text(3), r.Text(4), r.Text(5)};
      }))
    return std::nullopt;
  // An empty `seen` still comes back inside a filled outer optional: the read went well and the
  // product is unknown.
  return seen;
}

// nullopt means either an unknown product, with problem() empty, or a failed read, with the reason
// in problem().
std::optional<ProductHistory> Library::History(const std::string& item_id) {
  Impl& s = *impl_;
  std::optional<ProductHistory> h;
  // One read transaction: the product and its prices as of one moment.
  const int rc = s.Exec("BEGIN");
  if (rc != SQLITE_OK) {
    s.Fail(rc);
    return std::nullopt;
  }
  Statement q(s.db, "SELECT first_seen, last_seen, times_seen FROM products WHERE item_id = ?");
  q.BindText(1, item_id);
  bool whole = s.Each(q, [&](const Statement& r) {
    h.emplace();
    h->item_id = item_id;
    h->first_seen = r.Text(0);
    h->last_seen = r.Text(1);
    h->times_seen = r.Int(2);
  });
  if (whole && h) {
    Statement p(s.db, "SELECT seen, price FROM prices WHERE item_id = ? ORDER BY rowid");
    p.BindText(1, item_id);
    // Ordered by rowid, the order in which AddRows inserted them, so the oldest price comes first.
    whole = s.Each(p, [&h](const Statement& r) { h->prices.emplace_back(r.Text(0), r.Text(1)); });
  }
  // Runs after a failed read too; a transaction left open would make the next BEGIN fail.
  s.Exec("COMMIT");
  if (!whole) return std::nullopt;
  return h;
}

std::string RunStateText(const LibraryRun& run) {
  // The page the run would go on with: after 3 finished pages, page 4.
  const std::string page = std::to_string(run.pages_done + 1);
  switch (run.state) {
    case RunState::Running:
      // A run marked as running whose process is gone never reached EndRun, so it is shown as
      // interrupted.
      return run.live ? "进行中" : "已中断";
    case RunState::Finished:
      return "完成";
    case RunState::Stopped:
      return "已停止（第 " + page + " 页）";
    case RunState::Failed:
      return "未完成（第 " + page + " 页获取失败：" + run.failure + "）";
    case RunState::NoData:
      return "没有数据";
    case RunState::Resumed:
      return "已恢复";
    case RunState::Ignored:
      return "已忽略";
  }
  return {};
}

std::string DefaultLibraryPath() {
  // OVRINDLE_LIBRARY names another file (a test's or a demonstration's own, say).
  if (const char* file = std::getenv("OVRINDLE_LIBRARY"); file && *file) return file;
  // Without a user data folder the path is empty, and the caller has to check for that before
  // opening a library.
  const std::string folder = UserDataFolder();
  return folder.empty() ? std::string() : LibraryPathIn(folder);
}

}  // namespace ovrindle
