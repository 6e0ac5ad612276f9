#pragma once
// What the library's rooms share and no one else sees: the connection (Library::Impl)
// with its kept statements and its user texts for SQLite's failures, the Statement
// handle, and the stored forms of states, criteria and options.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "library/library.h"

namespace ovrindle {

// "OVRL" in the file's header: this program's libraries, told apart from other SQLite
// files.
inline constexpr int kApplicationId = 0x4F56524C;

// How long a write waits for another instance's transaction before it gives up.
inline constexpr int kBusyMs = 5000;

// Pages the write-ahead log may hold before the committing connection copies them into
// the file (SQLite's own default), outside a recorded run.
inline constexpr int kAutoCheckpointPages = 1000;

std::string LocalTime(const char* format);
std::string Now();

const char* StateName(RunState state);
RunState StateFrom(const std::string& name);
std::string CriteriaText(const SearchCriteria& c);
SearchCriteria CriteriaFrom(const std::string& text);
std::string OptionsText(const RunOptions& o);
RunOptions OptionsFrom(const std::string& text);
std::string JoinLines(const std::vector<std::string>& items);
std::vector<std::string> SplitLines(const std::string& text);

// Damage SQLite reports as such. SQLITE_ERROR is damage too while a file is being judged
// (the statements then are this program's own, so only a broken schema makes them fail);
// Open() sees to that.
bool Damaged(int code);

// A product's record in the products table.
struct Seen {
  int64_t first_run = 0, last_run = 0;
  std::string price, prev_price, last_seen, prev_seen;
};

class Statement;

struct Library::Impl {
  std::string path;
  sqlite3* db = nullptr;
  std::string problem;
  // Statements prepared once for the connection's life (a run's writes use the same few
  // thousands of times), by their text.
  std::map<std::string, sqlite3_stmt*, std::less<>> kept;
  // A run records through this connection: its log is copied into the file at the run's
  // end, not on the way.
  bool recording = false;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl();

  // The user's text for a failed call of SQLite.
  std::string Failure(int code) const;
  bool Fail(int code) {
    problem = Failure(code);
    return false;
  }
  int Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  // The kept statement for `sql`, prepared on first use; null when it cannot be
  // (`*code` then says why).
  sqlite3_stmt* Kept(const char* sql, int* code);
  // Lets go of the kept statements and closes the connection. `checkpoint`: the log may
  // be copied into the file (only a library judged usable); otherwise the file's bytes
  // stay as they are.
  void Close(bool checkpoint);

  // Steps `q` through every row, calling `row(q)` for each; false (problem set) unless
  // the statement ran to its end: a read is whole or fails.
  template <typename F>
  bool Each(Statement& q, F row);

  // Runs `body` in one write transaction; false (and nothing changed) when any step fails.
  template <typename F>
  bool Write(F body) {
    int rc = Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return Fail(rc);
    rc = body();
    if (rc == SQLITE_OK || rc == SQLITE_DONE) rc = Exec("COMMIT");
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      Fail(rc);  // before the rollback, which may change the system's error number
      Exec("ROLLBACK");
      return false;
    }
    problem.clear();
    return true;
  }

  // A run begins (or is taken up) on this connection: no checkpoint on its way.
  void StartRecording();
  // The run ended: the log goes into the file now, without waiting for readers.
  void StopRecording();

  // The product's record; nullopt when it cannot be read (problem set), an empty record
  // when the product is unknown.
  std::optional<std::optional<Seen>> ReadSeen(const std::string& item_id);

  // Opens and judges the file (see library_open.cpp).
  int OpenChecked(std::string* problem);
};

// A statement of the connection, kept prepared; reset and cleared when the handle goes.
class Statement {
 public:
  Statement(Library::Impl& s, const char* sql) : stmt_(s.Kept(sql, &prepared_)) {}
  Statement(Library::Impl& s, const std::string& sql) : Statement(s, sql.c_str()) {}
  ~Statement() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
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
  // Ready for the next row's values.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    const void* data = sqlite3_column_blob(stmt_, col);
    const int size = sqlite3_column_bytes(stmt_, col);
    return data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                : std::string();
  }

 private:
  int prepared_ = SQLITE_OK;
  sqlite3_stmt* stmt_ = nullptr;
};

template <typename F>
bool Library::Impl::Each(Statement& q, F row) {
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) row(q);
  if (rc != SQLITE_DONE) return Fail(rc);
  problem.clear();
  return true;
}

// The runs table's columns as RunFrom() reads them; a query adds its WHERE and ORDER.
inline constexpr const char* kRunColumns =
    "SELECT id, program, started, ended, state, pid, criteria, options, command_args, "
    "pages_done, row_count, outcome, exported_to, failure FROM runs ";
LibraryRun RunFrom(const Statement& q);

// The tables of a new library (the newest schema), and the steps that raise an older one.
extern const char* const kSchema;
// In the caller's write transaction: from `schema` (0: an empty file) to kLibrarySchema.
int Migrate(sqlite3* db, int64_t schema);

}  // namespace ovrindle
