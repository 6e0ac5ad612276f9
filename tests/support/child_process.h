#pragma once
// Starting another program from a test or benchmark and collecting what it wrote and how
// it ended.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrindle::testing_support {

struct ChildResult {
  // The exit status; 128 + the signal's number when a signal ended the child; -1 when it
  // could not be started, -2 when it was killed for not ending (then `error` says why).
  int status = -1;
  std::string out;  // all it wrote to its standard output
  std::string err;  // all it wrote to its standard error
  std::string error;
};

// Runs argv[0] (a path; the PATH is not searched) with the arguments argv[1..] and waits
// for it to end. Its standard input is /dev/null; both outputs are read as they come, so a
// child that writes much to both never blocks. `environment` holds NAME=value entries;
// without it the child gets this process's environment.
// A child still running after `limit` is killed: its status is then -2 and `error` says so.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::optional<std::vector<std::string>>& environment = std::nullopt,
                     std::chrono::seconds limit = std::chrono::seconds(300));

// Waits for child `pid` to end and returns its status as ChildResult::status gives it. A
// child still running after `limit` is killed (SIGKILL) and -2 is returned, so that a
// program that hangs fails its test instead of stalling the whole run.
int WaitForChild(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(300));

// This process's environment without the entries whose names start with `prefix`.
std::vector<std::string> EnvironmentWithout(std::string_view prefix);

}  // namespace ovrindle::testing_support
