/*
 * Runs a program with its two outputs tied to pipes and turns its end into one status number.
 * RunChild spawns the child, closes its own write ends, lets Drain collect both outputs until they
 * end or time runs out, then has WaitForChild reap the process. Both stages measure against one
 * deadline on the steady clock, so changes to the system time do not matter.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace ovrindle::testing_support {
namespace {

// Both ends of a pipe, closed on exec and on destruction.
struct Pipe {
  // -1 marks an end that is not open, so the destructor is harmless after a failed Open or an
  // earlier CloseWrite.
  int read = -1, write = -1;
  bool Open() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
  // The reader sees the end of the pipe only when no write end is open any more, this process's
  // own included.
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
  ~Pipe() {
    CloseWrite();
    if (read >= 0) close(read);
  }
};

// The pointers lead into `strings`, which must outlive them and stay unchanged. The closing null
// ends the list, as posix_spawn expects for arguments and environment.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

using Clock = std::chrono::steady_clock;

// Reads both pipes to their ends, whichever has something first. Past `until` it stops
// reading (what was read is kept) and returns false.
bool Drain(int out_fd, std::string& out, int err_fd, std::string& err, Clock::time_point until) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // Rounded up, so that a last 0.4 ms counts as 1 ms and not as time run out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the read
      // then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll skips negative descriptors
      }
    }
  }
  return true;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::optional<std::vector<std::string>>& environment,
                     std::chrono::seconds limit) {
  ChildResult result;
  if (argv.empty()) {
    result.error = "no program to run";
    return result;
  }
  Pipe out, err;
  if (!out.Open() || !err.Open()) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment ? *environment : std::vector<std::string>{};
  // Without `environment` the second list is just a null and goes unused; a given but empty list
  // starts the child with no variables at all.
  std::vector<char*> arg_pointers = Pointers(args), env_pointers = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made at 1 and 2 lose the close-on-exec flag and so reach the program, while the
  // pipe's original descriptors close.
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(),
                                  environment ? env_pointers.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  out.CloseWrite();
  err.CloseWrite();
  // posix_spawn returns its error number and does not report through errno.
  if (spawned != 0) {
    result.error = argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  const Clock::time_point until = Clock::now() + limit;
  const bool drained = Drain(out.read, result.out, err.read, result.err, until);
  // Only ends the child; WaitForChild still has to reap it.
  if (!drained) kill(pid, SIGKILL);
  // Its outputs closed, it is on its way out: a few seconds more for that at least.
  const auto left = std::chrono::ceil<std::chrono::seconds>(until - Clock::now());
  result.status = WaitForChild(pid, std::max(left, std::chrono::seconds(5)));
  // After the kill above WaitForChild reports 137 (128 + 9), which is replaced by -2 here.
  if (!drained || result.status == -2) {
    result.status = -2;
    result.error = argv[0] + " did not end within " + std::to_string(limit.count()) + " s";
  }
  return result;
}

int WaitForChild(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // With WNOHANG the call returns 0 while the child runs, so the loop can check the deadline
    // every 20 ms.
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= until) {
      kill(pid, SIGKILL);
      // Waits without a limit, since SIGKILL cannot be ignored, and leaves no zombie behind.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The prefix is matched against the whole NAME=value text: "FOO" also drops FOOBAR=1, "FOO=" drops
// only FOO, and an empty prefix drops everything.
std::vector<std::string> EnvironmentWithout(std::string_view prefix) {
  std::vector<std::string> kept;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (!text.starts_with(prefix)) kept.emplace_back(text);
  }
  return kept;
}

}  // namespace ovrindle::testing_support
