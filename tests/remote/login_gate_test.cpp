/*
 * Checks how logins are held back: LoginGate counts waiting logins and refusals by address, and
 * refusal_wait turns a refusal count into a delay. Times are passed in as arguments, so no test
 * sleeps. Calls within a test build on each other's counts, so their order matters.
 */
#include "remote/login_gate.hpp"

#include <gtest/gtest.h>

#include "remote/remote_session.hpp"

namespace kestrune::remote {
namespace {

using namespace std::chrono_literals;

const net::SteadyTime start{};

TEST(LoginGate, EachAddressHasItsFewPlacesAndAllTogetherTheirMost) {
  LoginGate gate(LoginLimits{.waiting = 5, .waiting_per_peer = 2});
  EXPECT_TRUE(gate.enter("10.0.0.9", start));
  EXPECT_TRUE(gate.enter("10.0.0.9", start));
  EXPECT_FALSE(gate.enter("10.0.0.9", start));
  EXPECT_EQ(gate.waiting("10.0.0.9"), 2U);
  EXPECT_TRUE(gate.enter("10.0.0.7", start));
  EXPECT_TRUE(gate.enter("10.0.0.7", start));
  EXPECT_TRUE(gate.enter("10.0.0.8", start));
  EXPECT_FALSE(gate.enter("10.0.0.6", start));  // all five places taken
  gate.leave("10.0.0.9");
  EXPECT_TRUE(gate.enter("10.0.0.6", start));
  EXPECT_FALSE(gate.enter("10.0.0.9", start));
  EXPECT_EQ(gate.waiting(), 5U);
}

TEST(LoginGate, RefusalsCountPerAddressUntilItsNextLoginOrUntilForgotten) {
  LoginGate gate(LoginLimits{.forget_after = 10min});
  EXPECT_EQ(gate.refused("10.0.0.9", start), 1);
  EXPECT_EQ(gate.refused("10.0.0.9", start), 2);
  EXPECT_EQ(gate.refused("10.0.0.7", start), 1);  // another address's count is its own
  EXPECT_EQ(gate.refused("10.0.0.9", start + 1min), 3);
  gate.accepted("10.0.0.9");
  EXPECT_EQ(gate.refused("10.0.0.9", start + 2min), 1);
  EXPECT_EQ(gate.refused("10.0.0.7", start + 9min), 2);
  // Forgotten once idle for the whole span, not while a login of it still waits.
  ASSERT_TRUE(gate.enter("10.0.0.7", start + 9min));
  EXPECT_TRUE(gate.enter("10.0.0.5", start + 30min));
  EXPECT_EQ(gate.refused("10.0.0.9", start + 30min), 1);
  EXPECT_EQ(gate.refused("10.0.0.7", start + 30min), 3);
}

TEST(LoginGate, EachRefusalOfAnAddressWaitsTwiceTheLastUpToTheCap) {
  const SessionTimings timings{.refusal_delay = 1s, .max_refusal_delay = 30s};
  struct Case {
    int refusals;
    net::Duration wait;
  };
  // The first delay doubles refusals - 1 times: 3 gives 4s, 5 gives 16s, and 6 would give 32s but
  // is capped at 30s. The huge counts must not overflow.
  const Case cases[] = {{1, 1s}, {2, 2s}, {3, 4s}, {5, 16s}, {6, 30s}, {1000, 30s}, {2'000'000'000, 30s}};
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_wait(timings, c.refusals), c.wait) << c.refusals;
  }
  // A cap below the first delay never shortens it.
  EXPECT_EQ(refusal_wait(SessionTimings{.refusal_delay = 2s, .max_refusal_delay = 1s}, 3), 2s);
}

}  // namespace
}  // namespace kestrune::remote
