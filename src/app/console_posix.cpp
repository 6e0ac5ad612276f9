// The collect command's console on a POSIX system: the command line is already what the
// user typed, and SIGINT and SIGTERM are taken by a thread that waits for them.

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "app/console.h"
#include "collect/run_control.h"

namespace ovrindle {
namespace {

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

}  // namespace

void UseUtf8Console(int& /*argc*/, char**& /*argv*/) {}

void StopOnInterrupt(RunControl& control, const std::atomic<bool>& exporting) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([&control, &exporting, signals] {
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
}

}  // namespace ovrindle
