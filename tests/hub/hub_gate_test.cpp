/*
 * Checks when a hub lets its startup backfills run: after a fixed wait when no view is set, or a
 * short while after the first one. Both tests queue jobs on the gate, move the rig's time forward,
 * and read from a recording history which jobs ran. The fixture hands that history to the hub in
 * its options, so the order of its jobs is the order of release.
 */
#include <gtest/gtest.h>

#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "hub/recording_history.hpp"
#include "streams/catchup_gate.hpp"
#include "support/log_capture.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;

streams::BackfillJob job(std::string symbol) { return {.symbol = std::move(symbol), .from_id = 1, .from_ts = 1}; }

class HubGateTest : public ::testing::Test {
protected:
  HubGateTest() {
    auto options = rig.options();
    options.history = history;
    rig.start(std::move(options));
  }
  std::vector<std::string> released_symbols() const {
    std::vector<std::string> symbols;
    for (const auto& ran : history->jobs()) {
      symbols.push_back(ran.symbol);
    }
    return symbols;
  }

  // Declared before the rig, so it outlives the hub that reports jobs to it.
  std::shared_ptr<testing::RecordingHistory> history = std::make_shared<testing::RecordingHistory>();
  HubRig rig{testing::silent_streams()};
};

// With no view the jobs wait out the 20 s fallback, then run in arrival order.
TEST_F(HubGateTest, WithoutAViewJobsWaitTwentySeconds) {
  kestrune::testing::LogCapture log;
  rig.hub().gate().enqueue_backfill(job("B"));
  rig.hub().gate().enqueue_backfill(job("A"));
  // Stops 10 ms short of the 20 s fallback; the next 20 ms must cross it.
  rig.advance(19990ms, 10ms);
  EXPECT_TRUE(history->jobs().empty());
  ASSERT_TRUE(rig.run_until([&] { return history->jobs().size() == 2; }, 20ms));
  EXPECT_EQ(released_symbols(), (std::vector<std::string>{"B", "A"}));
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "info kbw_lib::reliability::gate startup catch-up released (2 backfills queued)"),
            lines.end());
}

// A first view at 5 s releases at 8 s, its symbol's jobs first; the fallback at 20 s then does nothing.
TEST_F(HubGateTest, AFirstViewReleasesThreeSecondsLater) {
  kestrune::testing::LogCapture log;
  // B is queued first, so A running first below can only come from the view.
  rig.hub().gate().enqueue_backfill(job("B"));
  rig.hub().gate().enqueue_backfill(job("A"));
  rig.advance(5s, 10ms);
  ASSERT_TRUE(rig.hub().set_view("desktop", types::ViewSub{.symbol = "A", .tf_min = 1}));
  // 5 s + 2.99 s = 7.99 s, one step before the release.
  rig.advance(2990ms, 10ms);
  EXPECT_FALSE(rig.hub().gate().released());
  ASSERT_TRUE(rig.run_until([&] { return rig.hub().gate().released(); }, 20ms));
  EXPECT_EQ(rig.now_ms() - testing::start_ms, 8000);
  ASSERT_TRUE(rig.run_until([&] { return history->jobs().size() == 2; }, 10ms));
  EXPECT_EQ(released_symbols(), (std::vector<std::string>{"A", "B"}));
  // Goes on to 23 s, past the fallback, where a second release would log a second line.
  rig.advance(15s, 10ms);
  const auto lines = log.lines();
  EXPECT_EQ(std::ranges::count_if(lines, [](const auto& line) { return line.find("catch-up released") != std::string::npos; }),
            1);
}

}  // namespace
}  // namespace kestrune::hub
