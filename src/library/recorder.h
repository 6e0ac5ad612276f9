#pragma once
// Saves a run's rows in the library as they arrive, off the run's thread and the window's:
// a RunObserver that passes every report on to another observer and queues each row once
// it is complete; a thread of its own writes the queue at each page's end or every 200 ms,
// whichever comes first. A failed write (a full disk, say) is told once and ends the
// saving; the run goes on.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collect/run_observer.h"
#include "library/library.h"

namespace ovrindle {

class LibraryRecorder : public RunObserver {
 public:
  // Records run `run` of `library` (which only the recorder's thread uses from now on),
  // after the rows it already holds; `pages_done` pages of it were done before this part.
  // Every report goes on to `next`. A null library records nothing.
  LibraryRecorder(std::unique_ptr<Library> library, int64_t run, RunObserver& next,
                  int pages_done = 0);
  ~LibraryRecorder() override;
  LibraryRecorder(const LibraryRecorder&) = delete;
  LibraryRecorder& operator=(const LibraryRecorder&) = delete;

  void SetCaption(const std::string& caption_utf8) override;
  void SetInputsEnabled(bool enabled) override;
  void ClearTable() override;
  void AppendRow() override;
  void SetItemId(size_t row, const std::string& id) override;
  void LookupFailed(size_t row, LookupKind kind, const std::string& reason) override;
  void SetShopPage(size_t row, const std::string& address) override;
  void SetCells(size_t row, Column first, std::vector<std::string> cells) override;
  void SetSequence(size_t row, std::string sequence) override;
  void Post(int message) override;
  void PageStarted(int page, int pages) override;
  void Finished() override;

  // After the run: writes what is queued and the run's end, and gives the library back.
  // `pages_done` counts every page of the run, those before this part included; for a
  // stopped run the page it stopped in is not done, whatever `pages_done` says.
  std::unique_ptr<Library> Finish(RunState state, int pages_done, const std::string& outcome);

  // The first failure to save (UTF-8), empty when none.
  std::string problem() const;
  int64_t run() const { return run_; }

 private:
  void Write();  // the writer thread

  RunObserver& next_;
  const int64_t run_;
  // The row being reported (one at a time: appended, filled, numbered).
  SavedRow current_;
  int page_ = 0;

  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  std::unique_ptr<Library> library_;
  std::vector<SavedRow> queued_;
  int pages_done_ = 0;
  bool page_ended_ = false;  // a page's rows are all queued: write now
  bool ending_ = false;
  bool failed_ = false;
  std::string problem_;
  std::thread writer_;
};

}  // namespace ovrindle
