// The library's reads: runs, a run's rows, and what is known of a product, each read
// whole or not at all (a statement that stops short of its end is an error, never a
// shorter list); and how a run's state reads in the histories.

#include <cstdlib>

#include "library/library_impl.h"
#include "library/platform.h"

namespace ovrindle {

LibraryRun RunFrom(const Statement& q) {
  LibraryRun r;
  r.id = q.Int(0);
  r.program = q.Text(1);
  r.started = q.Text(2);
  r.ended = q.Text(3);
  r.state = StateFrom(q.Text(4));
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

std::optional<std::vector<LibraryRun>> Library::Runs() {
  std::vector<LibraryRun> runs;
  Statement q(*impl_, std::string(kRunColumns) + "ORDER BY id DESC");
  if (!impl_->Each(q, [&runs](const Statement& r) { runs.push_back(RunFrom(r)); }))
    return std::nullopt;
  return runs;
}

std::optional<LibraryRun> Library::Run(int64_t run) {
  std::optional<LibraryRun> found;
  Statement q(*impl_, std::string(kRunColumns) + "WHERE id = ?");
  q.Bind(1, run);
  if (!impl_->Each(q, [&found](const Statement& r) { found = RunFrom(r); })) return std::nullopt;
  return found;
}

std::optional<LibraryRun> Library::LastInterrupted(const std::string& program) {
  std::optional<LibraryRun> found;
  Statement q(*impl_, (std::string(kRunColumns) +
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
  Statement q(*impl_,
              "SELECT page, item_id, shop_page, sequence, c0, c1, c2, c3, c4, c5, c6, c7 "
              "FROM saved_rows WHERE run = ? ORDER BY seq");
  q.Bind(1, run);
  const bool whole = impl_->Each(q, [&rows](const Statement& r) {
    SavedRow saved;
    saved.page = static_cast<int>(r.Int(0));
    saved.item_id = r.Text(1);
    saved.shop_page = r.Text(2);
    saved.row.Sequence = r.Text(3);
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
  if (!*seen || (*seen)->first_run >= run) {
    mark.is_new = true;
    return mark;
  }
  const Seen& p = **seen;
  // The price before this run: kept aside once this run has saved the product.
  mark.previous_price = p.last_run >= run ? p.prev_price : p.price;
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
  if (since.empty()) return false;
  // When it was last seen before this run, against the day given.
  const Seen& p = **seen;
  const std::string before = p.last_run >= run ? p.prev_seen : p.last_seen;
  return before.substr(0, 10) < since;
}

std::optional<std::optional<Seen>> Library::Impl::ReadSeen(const std::string& item_id) {
  Impl& s = *this;
  std::optional<Seen> seen;
  Statement q(s,
              "SELECT first_run, last_run, price, prev_price, last_seen, prev_seen "
              "FROM products WHERE item_id = ?");
  q.BindText(1, item_id);
  if (!s.Each(q, [&seen](const Statement& r) {
        seen = Seen{r.Int(0), r.Int(1), r.Text(2), r.Text(3), r.Text(4), r.Text(5)};
      }))
    return std::nullopt;
  return seen;
}

std::optional<ProductHistory> Library::History(const std::string& item_id) {
  Impl& s = *impl_;
  std::optional<ProductHistory> h;
  // One read transaction: the product and its prices as of one moment.
  const int rc = s.Exec("BEGIN");
  if (rc != SQLITE_OK) {
    s.Fail(rc);
    return std::nullopt;
  }
  Statement q(s, "SELECT first_seen, last_seen, times_seen FROM products WHERE item_id = ?");
  q.BindText(1, item_id);
  bool whole = s.Each(q, [&](const Statement& r) {
    h.emplace();
    h->item_id = item_id;
    h->first_seen = r.Text(0);
    h->last_seen = r.Text(1);
    h->times_seen = r.Int(2);
  });
  if (whole && h) {
    Statement p(s, "SELECT seen, price FROM prices WHERE item_id = ? ORDER BY rowid");
    p.BindText(1, item_id);
    whole = s.Each(p, [&h](const Statement& r) { h->prices.emplace_back(r.Text(0), r.Text(1)); });
  }
  s.Exec("COMMIT");
  if (!whole) return std::nullopt;
  return h;
}

std::string RunStateText(const LibraryRun& run) {
  const std::string page = std::to_string(run.pages_done + 1);
  switch (run.state) {
    case RunState::Running:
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
  const std::string folder = UserDataFolder();
  return folder.empty() ? std::string() : LibraryPathIn(folder);
}

}  // namespace ovrindle
