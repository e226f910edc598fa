#include "bt/commands/cancel_race.hpp"

#include <gtest/gtest.h>

#include "bt/commands/small_commands.hpp"
#include "bt/commands/step.hpp"
#include "bt/session_rig.hpp"

namespace kestrune::bt::cancel_race_test {

using testing::on_day;

// A cancel while a step waits for its minutes ends it at that wait; the session is as it was.
TEST(CancelRace, ACancelDuringALoadAnswersCancelled) {
  testing::SessionRig rig;
  const auto id = rig.add_session(on_day(10));
  rig.binance.script("/fapi/v1/klines", {fakes::FakeReply{.body = "[]", .delay = std::chrono::seconds(5)}});
  auto raced = net::spawn(rig.executor(),
                          race_cancel(*rig.state, bt_step(rig.state, {.session_id = id, .tf = sim::Tf::m1, .n = 1})));
  ASSERT_TRUE(rig.wait_for([&] { return rig.binance.count("/fapi/v1/klines") > 0 && rig.state->cancel_load.waiting() > 0; }));
  bt_cancel_load(*rig.state);
  ASSERT_TRUE(rig.wait_for([&] { return raced.is_finished(); }));
  std::lock_guard lock(raced.state()->mutex);
  const auto answer = raced.state()->take();
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error(), "Cancelled");
  EXPECT_EQ(rig.state->session(id)->cursor_ms, on_day(10));
}

// A cancel sent before the load began cancels nothing: the load runs to its end.
TEST(CancelRace, ACancelBeforeTheLoadIsLost) {
  testing::SessionRig rig;
  rig.store_minutes(on_day(9), on_day(11));
  const auto id = rig.add_session(on_day(10));
  bt_cancel_load(*rig.state);
  const auto stepped =
      rig.run(race_cancel(*rig.state, bt_step(rig.state, {.session_id = id, .tf = sim::Tf::m1, .n = 1})));
  ASSERT_TRUE(stepped) << stepped.error();
  EXPECT_EQ(rig.state->session(id)->cursor_ms, on_day(10, 1));
}

}  // namespace kestrune::bt::cancel_race_test
