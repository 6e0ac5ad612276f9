// The collect command's progress bar on a terminal: whatever page the run ends on, the
// bar's last drawing is full.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/collect/progress.h"
#include "support/files.h"
#include "support/named_cases.h"

namespace ovrindle {
namespace {

using testing_support::PrintTo;
using testing_support::ReadFile;
using testing_support::TempDir;

struct EndCase {
  const char* name;
  std::vector<std::pair<int, int>> pages;  // each PageStarted(page, pages) before the end
  std::string last;                        // how the last drawing begins
};

class ProgressEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(ProgressEndTest, LastBarIsFull) {
  const EndCase& c = GetParam();
  const TempDir dir("progress");
  const std::string file = (dir / "stderr").string();

  // Standard error goes to a file while the observer draws, as if it were the terminal.
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int into = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(into, 0);
  dup2(into, STDERR_FILENO);
  close(into);
  {
    ResultTable table;
    ProgressObserver observer(table, /*terminal=*/true);
    for (const auto& [page, pages] : c.pages) {
      observer.PageStarted(page, pages);
      const size_t row = table.size();
      observer.RowStarted({row, "100" + std::to_string(row), ""});
      observer.RowCompleted({row, "100" + std::to_string(row), "", ResultRow{}, {}});
    }
    observer.Finished(RunResult{});
  }
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);

  const std::string written = ReadFile(file);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), '\n') << written;
  // The bar is redrawn in place after a carriage return; its last drawing counts.
  const std::string last = written.substr(written.rfind('\r') + 1);
  EXPECT_EQ(last.rfind(c.last, 0), 0u) << written;
}

const std::string kFullBar = "[" + std::string(30, '#') + "]";

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgressEndTest,
    testing::Values(EndCase{"OnLastPageOfThree", {{1, 3}, {2, 3}, {3, 3}}, kFullBar},
                    EndCase{"OfTheOnlyPage", {{1, 1}}, kFullBar},
                    EndCase{"StoppedOnPageTwoOfTen", {{1, 10}, {2, 10}}, kFullBar},
                    // A run that never began a page draws no bar, only ends the line.
                    EndCase{"BeforeAnyPage", {}, "\n"}),
    testing_support::CaseName());

}  // namespace
}  // namespace ovrindle
