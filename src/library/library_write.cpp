// The library's writes: a run begun, taken up, its rows added as they come and its end;
// each in one transaction, through statements kept for the connection's life. While a run
// records, its connection leaves the log's copy into the file for the run's end.

#include "library/library_impl.h"
#include "library/platform.h"

namespace ovrindle {

void Library::Impl::StartRecording() {
  if (recording) return;
  // The log grows through the run instead of being copied into the file every thousand
  // pages on the writer's way; nothing is less safe: a commit is in the log either way.
  if (Exec("PRAGMA wal_autocheckpoint=0") == SQLITE_OK) recording = true;
}

void Library::Impl::StopRecording() {
  if (!recording) return;
  recording = false;
  // PASSIVE: what no reader still needs goes into the file now, nobody is waited for.
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  Exec(("PRAGMA wal_autocheckpoint=" + std::to_string(kAutoCheckpointPages)).c_str());
}

int64_t Library::BeginRun(const std::string& program, const SearchCriteria& criteria,
                          const RunOptions& options, const std::vector<std::string>& command_args) {
  Impl& s = *impl_;
  int64_t id = 0;
  const bool ok = s.Write([&] {
    Statement insert(s,
                     "INSERT INTO runs(program, started, state, pid, criteria, options, "
                     "command_args) VALUES(?, ?, 'running', ?, ?, ?, ?)");
    insert.BindText(1, program).BindText(2, Now()).Bind(3, CurrentProcessId());
    insert.Bind(4, CriteriaText(criteria)).BindText(5, OptionsText(options));
    insert.Bind(6, JoinLines(command_args));
    const int rc = insert.Step();
    id = sqlite3_last_insert_rowid(s.db);
    return rc;
  });
  if (!ok) return 0;
  s.StartRecording();
  return id;
}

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
    s.Fail(code);
    s.Exec("ROLLBACK");
    return TakeUp::Failed;
  };
  const auto nothing = [&s](TakeUp answer) {
    s.Exec("ROLLBACK");
    s.problem.clear();
    return answer;
  };
  std::optional<LibraryRun> found;
  {
    Statement q(s, std::string(kRunColumns) +
                       (run == 0 ? "WHERE program = ? AND state IN ('running', 'stopped', "
                                   "'failed') ORDER BY id DESC"
                                 : "WHERE id = ?"));
    if (run == 0)
      q.BindText(1, program);
    else
      q.Bind(1, run);
    while ((rc = q.Step()) == SQLITE_ROW) {
      LibraryRun r = RunFrom(q);
      if (run != 0 || r.Interrupted()) {
        found = std::move(r);
        break;
      }
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return give_up(rc);
  }
  if (!found) return nothing(TakeUp::NotFound);
  if (found->program != program) return nothing(TakeUp::OtherProgram);
  if (found->state == RunState::Running && found->live) return nothing(TakeUp::Busy);
  if (!found->Interrupted()) return nothing(TakeUp::NotInterrupted);
  {
    Statement drop(s, "DELETE FROM saved_rows WHERE run = ? AND page > ?");
    rc = drop.Bind(1, found->id).Bind(2, found->pages_done).Step();
    if (rc != SQLITE_DONE) return give_up(rc);
  }
  {
    Statement update(s,
                     "UPDATE runs SET state = 'running', pid = ?1, ended = '', failure = '', "
                     "row_count = (SELECT count(*) FROM saved_rows WHERE run = ?2) WHERE id = ?2 "
                     "RETURNING row_count");
    update.Bind(1, CurrentProcessId()).Bind(2, found->id);
    rc = update.Step();
    if (rc != SQLITE_ROW) return give_up(rc);
    found->rows = static_cast<size_t>(update.Int(0));
    rc = update.Step();
    if (rc != SQLITE_DONE) return give_up(rc);
  }
  rc = s.Exec("COMMIT");
  if (rc != SQLITE_OK) return give_up(rc);
  s.problem.clear();
  s.StartRecording();
  if (taken) *taken = std::move(*found);
  return TakeUp::Taken;
}

bool Library::AddRows(int64_t run, const std::vector<SavedRow>& rows, int pages_done) {
  Impl& s = *impl_;
  const std::string now = Now();
  return s.Write([&] {
    Statement insert(
        s,
        "INSERT OR REPLACE INTO saved_rows(run, seq, page, item_id, shop_page, sequence, "
        "c0, c1, c2, c3, c4, c5, c6, c7) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?)");
    Statement count(s, "SELECT coalesce(max(seq), 0) FROM saved_rows WHERE run = ?");
    count.Bind(1, run);
    int rc = count.Step();
    if (rc != SQLITE_ROW) return rc;
    int64_t seq = count.Int(0);
    Statement product(s, "SELECT last_run, price, times_seen FROM products WHERE item_id = ?");
    Statement seen(s,
                   "INSERT INTO products(item_id, first_seen, first_run, last_seen, last_run, "
                   "times_seen, price) VALUES(?1, ?2, ?3, ?2, ?3, 1, ?4) "
                   "ON CONFLICT(item_id) DO UPDATE SET "
                   "prev_price = CASE WHEN last_run = ?3 THEN prev_price ELSE price END, "
                   "prev_seen = CASE WHEN last_run = ?3 THEN prev_seen ELSE last_seen END, "
                   "times_seen = times_seen + (last_run <> ?3), "
                   "last_seen = ?2, last_run = ?3, price = ?4");
    Statement price(s, "INSERT INTO prices(item_id, seen, price) VALUES(?, ?, ?)");
    for (const SavedRow& r : rows) {
      insert.Bind(1, run).Bind(2, ++seq).Bind(3, r.page).BindText(4, r.item_id);
      insert.Bind(5, r.shop_page).BindText(6, r.row.Sequence);
      for (int c = 0; c < kResultCells; ++c) insert.Bind(7 + c, r.row.Cells[size_t(c)]);
      rc = insert.Step();
      insert.Reset();
      if (rc != SQLITE_DONE) return rc;
      if (r.item_id.empty()) continue;
      const std::string& now_price = r.row.cell(Column::Price);
      // A new price (or a new product) goes into its price history.
      product.BindText(1, r.item_id);
      rc = product.Step();
      const bool known = rc == SQLITE_ROW;
      const bool changed = !known || product.Text(1) != now_price;
      product.Reset();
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
    Statement update(s,
                     "UPDATE runs SET row_count = ?, pages_done = max(pages_done, ?) WHERE id = ?");
    return update.Bind(1, seq).Bind(2, pages_done).Bind(3, run).Step();
  });
}

bool Library::EndRun(int64_t run, RunState state, int pages_done, const std::string& outcome,
                     const std::string& failure) {
  Impl& s = *impl_;
  // However it went, the run no longer records here: its log goes into the file.
  struct Stop {
    Impl& s;
    ~Stop() { s.StopRecording(); }
  } stop{s};
  return s.Write([&] {
    Statement update(s,
                     "UPDATE runs SET state = ?, ended = ?, pages_done = ?, outcome = ?, "
                     "failure = ? WHERE id = ?");
    update.BindText(1, StateName(state)).BindText(2, Now()).Bind(3, pages_done);
    return update.BindText(4, outcome).BindText(5, failure).Bind(6, run).Step();
  });
}

bool Library::SetState(int64_t run, RunState state) {
  Impl& s = *impl_;
  return s.Write([&] {
    Statement update(s, "UPDATE runs SET state = ? WHERE id = ?");
    return update.BindText(1, StateName(state)).Bind(2, run).Step();
  });
}

bool Library::SetExported(int64_t run, const std::string& path_utf8) {
  Impl& s = *impl_;
  return s.Write([&] {
    Statement update(s, "UPDATE runs SET exported_to = ? WHERE id = ?");
    return update.BindText(1, path_utf8).Bind(2, run).Step();
  });
}

bool Library::DeleteRun(int64_t run) {
  Impl& s = *impl_;
  return s.Write([&] {
    Statement rows(s, "DELETE FROM saved_rows WHERE run = ?");
    const int rc = rows.Bind(1, run).Step();
    if (rc != SQLITE_DONE) return rc;
    Statement runs(s, "DELETE FROM runs WHERE id = ?");
    return runs.Bind(1, run).Step();
  });
}

}  // namespace ovrindle
