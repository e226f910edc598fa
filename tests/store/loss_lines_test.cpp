/*
 * Checks how losses of trades are condensed into log lines, by playing timed steps against a
 * manual clock. The first loss is told at once, later ones are summed, and the sum is told after a
 * minute or when the LossLines object is destroyed. The log is therefore read only after that
 * object is gone.
 */
#include "store/loss_lines.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace kestrune::store {
namespace {

// One step of a loss: the clock moves on, then a batch is lost (trades > 0) or written (0).
struct Step {
  std::int64_t after_ms;
  std::size_t lost;
};

struct LinesCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> lines;  // what the log holds once the writer closed
};

const std::string lost_line = "error kbw_lib::store trade writer: ";

// Times add up from step to step. In the second case the last loss comes 59900 ms after the first,
// so 20 + 30 + 40 = 90 waits for the close. In the third, the 30 comes exactly 60000 ms after the
// first line and is told with the 20 as 50; the 40 is left for the close. The batch count appears
// only when a line covers more than one.
const LinesCase lines_cases[] = {
    {"one batch lost", {{0, 400}}, {lost_line + "400 trades lost: database or disk is full"}},
    {"many batches within a minute are one line after the first",
     {{0, 10}, {100, 20}, {59000, 30}, {800, 40}},
     {lost_line + "10 trades lost: database or disk is full",
      lost_line + "90 trades lost: database or disk is full (3 batches)"}},
    {"a minute on, a loss is told with what came before it",
     {{0, 10}, {100, 20}, {59900, 30}, {100, 40}},
     {lost_line + "10 trades lost: database or disk is full",
      lost_line + "50 trades lost: database or disk is full (2 batches)",
      lost_line + "40 trades lost: database or disk is full"}},
    {"writing again tells the rest once a minute passed",
     {{0, 10}, {100, 20}, {1000, 0}, {60000, 0}, {0, 0}},
     {lost_line + "10 trades lost: database or disk is full",
      lost_line + "20 trades lost: database or disk is full"}},
    {"writing alone says nothing", {{0, 0}, {60000, 0}}, {}},
};

TEST(LossLines, LostBatchesAreToldInFewCountedLines) {
  for (const auto& c : lines_cases) {
    SCOPED_TRACE(c.name);
    types::ManualSteadyClock clock;
    clock.advance(1000);
    testing::LogCapture log;
    {
      // The inner scope ends before the log is compared, so lines written by the destructor are
      // included.
      LossLines lines(clock);
      for (const auto& step : c.steps) {
        clock.advance(step.after_ms);
        if (step.lost > 0) {
          lines.lost(step.lost, "database or disk is full");
        } else {
          lines.written();
        }
      }
    }
    EXPECT_EQ(log.lines(), c.lines);
  }
}

}  // namespace
}  // namespace kestrune::store
