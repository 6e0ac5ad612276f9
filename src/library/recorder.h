#pragma once
// Saves a run's rows in the library as they arrive, off the run's thread and the window's:
// a RunObserver that passes every event on to another observer and queues each row once
// it is complete; a thread of its own writes the queue at each page's end or every 200 ms,
// whichever comes first.
//
// The library never costs a run: a write that fails (a full disk, another program holding
// the file's write lock past the wait) is told once and ends the writer thread; the rows it
// could not save stay queued in memory (the run's own table has them all the same). At the
// run's end Finish tries once more to write what is queued (the lock may be free again, the
// disk may have room); if that fails too, the run's pages in the library count only those
// whose rows are all saved, so its history shows it unfinished and it can be taken up.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "collect/run_observer.h"
#include "library/library.h"

namespace ovrindle {

// How a run's record ended.
struct RecordEnd {
  RunState state = RunState::Finished;
  int pages_done = 0;     // as written: only pages whose rows are all saved
  std::string outcome;    // as written
  std::string failure;    // as written (a Failed run's reason)
  bool saved = false;     // every row and the run's end are in the library
  int first_unsaved = 0;  // the first page with rows the library does not hold; 0: none
  int last_unsaved = 0;   // the last such page
  std::string problem;    // the first failure to save (UTF-8), empty when none
};

class LibraryRecorder : public RunObserver {
 public:
  // Told once, on the writer's thread, when a write first fails (the problem, UTF-8).
  using Told = std::function<void(const std::string&)>;

  // Records run `run` of `library` (which only the recorder's thread uses from now on),
  // after the rows it already holds; `pages_done` pages of it were done before this part.
  // Every report goes on to `next`. A null library records nothing.
  LibraryRecorder(std::unique_ptr<Library> library, int64_t run, RunObserver& next,
                  int pages_done = 0, Told told = {});
  ~LibraryRecorder() override;
  LibraryRecorder(const LibraryRecorder&) = delete;
  LibraryRecorder& operator=(const LibraryRecorder&) = delete;

  void PageStarted(int page, int pages) override;
  void RowStarted(const StartedRow& row) override;
  void RowCompleted(const CompletedRow& row) override;
  void RowRetried(const RetriedRow& row) override;
  void Finished(const RunResult& result) override;

  // After the run: writes what is still queued (once more after a failure) and the run's
  // end. `pages_done` counts every page of the run, those before this part included; for
  // a stopped run the page it stopped in is not done, whatever `pages_done` says. Never
  // waits longer than the library's own waits for its writes.
  RecordEnd Finish(RunState state, int pages_done, const std::string& outcome,
                   const std::string& failure = {});
  // The library back, after Finish (null when it had none).
  std::unique_ptr<Library> TakeLibrary();

  // The first failure to save (UTF-8), empty when none.
  std::string problem() const;
  int64_t run() const { return run_; }
  // The pages whose rows are all queued or saved (those before the page in progress).
  int PagesDone() const;

 private:
  void Write();  // the writer thread
  // Writes the queue; false (the rows kept, the problem noted) when the library refused.
  // Called with `lock` held; lets it go while writing.
  bool WriteQueued(std::unique_lock<std::mutex>& lock);

  RunObserver& next_;
  const int64_t run_;
  int page_ = 0;  // the page whose rows come now
  Told told_;

  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable wake_;
  std::unique_ptr<Library> library_;
  std::vector<SavedRow> queued_;  // complete rows not yet saved, in order
  int pages_done_ = 0;
  bool page_ended_ = false;  // a page's rows are all queued: write now
  bool ending_ = false;
  bool failed_ = false;  // a write failed: the writer has ended, the rows stay queued
  std::string problem_;
  std::thread writer_;
};

}  // namespace ovrindle
