// Opening the library: the file judged before anything is written to it (its own header
// bytes, then what SQLite sees through its log), a stray log set aside, a damaged file
// set aside and a new one made, once, under a lock the programs take turns by; and the
// user's texts for SQLite's failures.

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "library/library_impl.h"
#include "library/platform.h"

namespace ovrindle {
namespace {

namespace fs = std::filesystem;

// OpenChecked's answers besides SQLite's codes.
constexpr int kNotOurs = -1;   // another program's file or a newer schema: left alone
constexpr int kStrayLog = -2;  // the file is ours, the log beside it is not

// What the file's own first bytes say, without SQLite (which would read the log too).
struct Header {
  bool fresh = false;    // missing or empty: a new library is made
  bool garbage = false;  // not an SQLite file (or cut short within its header)
  uint32_t app = 0;      // application_id; 0 until the first checkpoint of a new file
};

Header ReadHeader(const std::string& path) {
  Header h;
  std::ifstream in(fs::u8path(path), std::ios::binary);
  unsigned char bytes[100];
  in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  const std::streamsize got = in ? std::streamsize(sizeof bytes) : in.gcount();
  if (got == 0) {
    h.fresh = true;
    return h;
  }
  static const char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  if (got < 100 || std::char_traits<char>::compare(reinterpret_cast<const char*>(bytes), kMagic,
                                                   sizeof kMagic) != 0) {
    h.garbage = true;
    return h;
  }
  h.app = uint32_t(bytes[68]) << 24 | uint32_t(bytes[69]) << 16 | uint32_t(bytes[70]) << 8 |
          uint32_t(bytes[71]);
  return h;
}

bool NonEmptyFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::u8path(path), ec) && fs::file_size(fs::u8path(path), ec) > 0;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::u8path(path), ec));
}

// Moves `path + suffix` for each suffix to `base + n + suffix`, with n "", "-2", "-3"…
// the first for which every name is free; never over a file. The base chosen, or empty
// when the first file could not be moved.
std::string SetAside(const std::string& path, const std::string& base,
                     std::initializer_list<const char*> suffixes) {
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    bool free = true;
    for (const char* suffix : suffixes) free = free && !Exists(aside + suffix);
    if (!free) continue;
    bool first = true, taken = false;
    for (const char* suffix : suffixes) {
      if (!Exists(path + suffix) && !first) continue;
      const Moved moved = MoveNoReplace(path + suffix, aside + suffix);
      if (moved == Moved::Taken && first) {
        taken = true;  // made since it was looked at: the next name
        break;
      }
      if (moved != Moved::Yes && first) return {};
      first = false;
    }
    if (!taken) return aside;
  }
  return {};
}

}  // namespace

bool Damaged(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Library::Impl::~Impl() {
  Close(true);
}

void Library::Impl::Close(bool checkpoint) {
  for (auto& [sql, stmt] : kept) sqlite3_finalize(stmt);
  kept.clear();
  if (!db) return;
  if (checkpoint) {
    if (recording) StopRecording();
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  }
  sqlite3_close_v2(db);
  db = nullptr;
}

sqlite3_stmt* Library::Impl::Kept(const char* sql, int* code) {
  if (auto found = kept.find(sql); found != kept.end()) return found->second;
  sqlite3_stmt* stmt = nullptr;
  *code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (stmt) kept.emplace(sql, stmt);
  return stmt;
}

std::string Library::Impl::Failure(int code) const {
  const int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return "资料库正被另一个程序使用（" + path + "）";
  // A full disk shows as SQLITE_FULL, or as an I/O error whose system error says so.
  if (primary == SQLITE_FULL ||
      (primary == SQLITE_IOERR && db && DiskFull(sqlite3_system_errno(db))))
    return "磁盘已满，资料库无法写入（" + path + "）";
  if (primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
      primary == SQLITE_IOERR)
    return "资料库无法写入（" + path + "）：" + sqlite3_errstr(code);
  if (Damaged(code)) return "资料库已损坏（" + path + "）";
  return std::string("资料库出错（") + path + "）：" + sqlite3_errstr(code);
}

// SQLITE_OK when usable, kNotOurs (problem set), kStrayLog, or SQLite's code. While the
// file is judged, SQLITE_ERROR from this program's own statements means a broken schema:
// it is answered as damage.
int Library::Impl::OpenChecked(std::string* problem) {
  Impl& s = *this;
  const Header header = ReadHeader(path);
  if (header.garbage) return SQLITE_NOTADB;
  int rc =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) return rc;
  // Judging a file never changes it: no checkpoint on close until it is found usable.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(db, kBusyMs);
  const auto judged = [](int code) {
    return (code & 0xff) == SQLITE_ERROR ? SQLITE_CORRUPT : code;
  };
  // Read together (another instance may be making the file right now), ended before
  // anything is written.
  int64_t app = 0, schema = 0;
  bool empty = true;
  rc = Exec("BEGIN");
  if (rc != SQLITE_OK) return judged(rc);
  for (const char* sql :
       {"PRAGMA application_id", "PRAGMA user_version", "SELECT count(*) FROM sqlite_schema"}) {
    sqlite3_stmt* q = nullptr;
    rc = sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(q);
    const int64_t value = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    if (rc != SQLITE_ROW) break;
    rc = SQLITE_OK;
    if (sql[0] == 'P' && sql[7] == 'a') app = value;
    if (sql[0] == 'P' && sql[7] == 'u') schema = value;
    if (sql[0] == 'S') empty = value == 0;
  }
  Exec("COMMIT");
  rc = judged(rc);
  const bool ours_seen = rc == SQLITE_OK && (empty || app == kApplicationId);
  // The file's own bytes say it is ours (or it has none yet) but what SQLite sees through
  // the log is not: the log is another database's, or a stray.
  if ((header.fresh || header.app == uint32_t(kApplicationId)) && !ours_seen &&
      (Damaged(rc) || rc == SQLITE_OK) && NonEmptyFile(path + "-wal"))
    return kStrayLog;
  if (rc != SQLITE_OK) return rc;
  if (!ours_seen || (header.app != 0 && header.app != uint32_t(kApplicationId))) {
    *problem = "资料库文件属于别的程序（" + path + "），这次不使用资料库";
    return kNotOurs;
  }
  if (schema > kLibrarySchema) {
    *problem = "资料库来自更新版本的程序（结构 " + std::to_string(schema) + "，本程序认得 " +
               std::to_string(kLibrarySchema) + "），这次不使用资料库";
    return kNotOurs;
  }
  rc = Exec("PRAGMA journal_mode=WAL");
  if (rc != SQLITE_OK) return judged(rc);
  Exec("PRAGMA synchronous=NORMAL");
  if (empty || schema < kLibrarySchema) {
    rc = Exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return rc;
    {
      // Another instance may have made or raised it while this one waited for the lock.
      sqlite3_stmt* q = nullptr;
      rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_step(q);
      schema = sqlite3_column_int64(q, 0);
      sqlite3_finalize(q);
      rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
    }
    if (rc == SQLITE_OK && schema < kLibrarySchema) rc = Migrate(db, schema);
    if (rc == SQLITE_OK)
      rc = Exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    if (rc == SQLITE_OK)
      rc = Exec(("PRAGMA user_version=" + std::to_string(kLibrarySchema)).c_str());
    if (rc == SQLITE_OK) rc = Exec("COMMIT");
    if (rc != SQLITE_OK) {
      Exec("ROLLBACK");
      return judged(rc);
    }
  }
  // A quick look at each table's first and last pages, which damage mostly reaches (a
  // whole check would read the whole file, too slow for a large library at every start).
  for (const char* sql : {"SELECT max(id) FROM runs", "SELECT max(run) FROM saved_rows",
                          "SELECT max(item_id) FROM products", "SELECT max(rowid) FROM prices",
                          "SELECT * FROM saved_rows LIMIT 1", "SELECT * FROM products LIMIT 1",
                          "SELECT * FROM prices LIMIT 1"}) {
    Statement look(s, sql);
    rc = look.Step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return judged(rc);
  }
  return SQLITE_OK;
}

std::unique_ptr<Library> Library::Open(const std::string& path, std::string* problem) {
  std::string ignored;
  if (!problem) problem = &ignored;
  problem->clear();
  std::error_code ec;
  const fs::path file = fs::u8path(path);
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  // Usable: checkpoints allowed from here on.
  const auto ready = [](std::unique_ptr<Impl> impl) {
    sqlite3_db_config(impl->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    impl->problem.clear();
    return std::unique_ptr<Library>(new Library(std::move(impl)));
  };
  const auto refuse = [&](Impl& impl, int rc) -> std::unique_ptr<Library> {
    if (rc != kNotOurs) *problem = impl.Failure(rc) + "，这次不使用资料库";
    impl.Close(false);
    return nullptr;
  };
  // Openers judge the file side by side; setting a file aside waits for them all, and they
  // for it, so that of several finding the same damage one sets it aside and the others
  // open the library it made.
  const std::string lock = path + ".lock";
  {
    const FileLock shared(lock, false);
    // One look at the file, taken while no opener sets it aside: two (exists, then
    // regular) could fall either side of another's rename.
    const fs::file_status status = fs::status(file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      *problem = "资料库不是普通文件（" + path + "），这次不使用资料库";
      return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    const int rc = impl->OpenChecked(problem);
    if (rc == SQLITE_OK) return ready(std::move(impl));
    // A file another opener holds for a moment (making the library, ending its own) is
    // looked at once more below, alone; anything else but damage is told as it is.
    const int primary = rc & 0xff;
    const bool held = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    if (rc != kStrayLog && !Damaged(rc) && !held) return refuse(*impl, rc);
    impl->Close(false);
  }
  const FileLock exclusive(lock, true);
  std::string told;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    const int rc = impl->OpenChecked(problem);
    if (rc == SQLITE_OK) {
      *problem = told;
      return ready(std::move(impl));
    }
    if ((rc != kStrayLog && !Damaged(rc)) || attempt == 2) {
      refuse(*impl, rc);
      if (!told.empty()) *problem = told + "；" + *problem;
      return nullptr;
    }
    impl->Close(false);
    const std::string when = LocalTime("%Y%m%d-%H%M%S");
    if (rc == kStrayLog) {
      // The log and its index go together; the library is opened again without them.
      const std::string aside = SetAside(path, path + ".foreign-" + when, {"-wal", "-shm"});
      if (aside.empty()) {
        *problem = "资料库旁有一个不属于它的日志文件（" + path +
                   "-wal），也无法改名保存，这次不使用资料库";
        return nullptr;
      }
      told += (told.empty() ? "" : "；") +
              std::string("资料库旁有一个不属于它的日志文件，已另存为 ") + aside + "-wal";
      continue;
    }
    // Damaged: kept aside with its log files, and a new library made in its place.
    const std::string aside = SetAside(path, path + ".damaged-" + when, {"", "-wal", "-shm"});
    if (aside.empty()) {
      *problem = "资料库已损坏（" + path + "），也无法改名保存，这次不使用资料库";
      return nullptr;
    }
    told += std::string(told.empty() ? "" : "；") + "资料库已损坏，已另存为 " + aside +
            "，并新建了资料库";
  }
  return nullptr;
}

Library::Library(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Library::~Library() = default;

const std::string& Library::path() const {
  return impl_->path;
}

const std::string& Library::problem() const {
  return impl_->problem;
}

void Library::SetBusyWait(std::chrono::milliseconds wait) {
  sqlite3_busy_timeout(impl_->db, static_cast<int>(wait.count()));
}

}  // namespace ovrindle
