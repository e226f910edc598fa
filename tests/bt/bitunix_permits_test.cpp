#include "bt/bitunix/bitunix_client.hpp"

#include <fmt/format.h>

#include "bt/bitunix_rig.hpp"
#include "fakes/raw_peer.hpp"

namespace kestrune::bt {
namespace {

using namespace std::chrono_literals;

// A peer that reads the request and never answers, or answers a head and part of a body and stalls.
std::string raw_url(const fakes::RawPeer& peer) { return fmt::format("http://127.0.0.1:{}/stall", peer.port()); }
constexpr std::string_view stalled_body_head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"code\":0,";

// Two calls take the permits; the third is sent only once an answer has come and 120 ms have passed after it.
TEST(BitunixPermits, AThirdCallWaitsForAnAnswerAndItsHold) {
  BitunixRig rig;
  std::vector<net::JoinHandle<BitunixAnswer>> calls;
  for (int index = 0; index < 3; ++index) {
    calls.push_back(rig.get_pairs());
  }
  ASSERT_TRUE(rig.parked(2)) << "the first two answers did not come";
  EXPECT_EQ(rig.client.permits.waiting(), 1u);
  rig.advance(bitunix_answer_hold - 1ms, bitunix_answer_hold - 1ms);
  rig.settle();
  EXPECT_EQ(rig.fake.sent(), 2u) << "sent while both permits were held";
  rig.advance(1ms, 1ms);
  ASSERT_TRUE(rig.wait_for([&] { return rig.fake.sent() == 3; }));
  ASSERT_TRUE(rig.parked());
  rig.advance(bitunix_answer_hold, bitunix_answer_hold);
  for (auto& call : calls) {
    const auto answer = rig.finish(call);
    EXPECT_TRUE(answer.has_value()) << answer.error();
  }
}

// The permit goes back 120 ms after the head while the body is still coming.
TEST(BitunixPermits, ASlowBodyHoldsNoPermit) {
  BitunixRig rig;
  auto peer = fakes::RawPeer::http_pieces({std::string(stalled_body_head)});
  auto call = rig.get(raw_url(peer));
  ASSERT_TRUE(rig.parked());
  EXPECT_EQ(rig.client.permits.available(), 1u);
  rig.advance(bitunix_answer_hold, bitunix_answer_hold);
  ASSERT_TRUE(rig.wait_for([&] { return rig.client.permits.available() == 2; }));
  EXPECT_FALSE(call.is_finished());
  call.abort();
  EXPECT_FALSE(rig.finish(call).has_value());
}

// Where the abort lands, what the call held goes back, and no one is left waiting in its place.
TEST(BitunixPermits, AnAbortedCallGivesBackWhatItHeld) {
  struct Case {
    std::string name;
    std::vector<fakes::BitunixStep> steps;  // for the call to the fake
    bool to_silent_peer;                    // the call waits for a head that never comes
    int queued_before;                      // calls to the silent peer that take the permits first
    bool abort_in_backoff;                  // else as soon as the call is parked or queued
  };
  const Case cases[] = {
      {"waiting_for_the_head", {}, true, 0, false},
      {"in_the_hold", {bitunix_reply(200, "{}")}, false, 0, false},
      {"in_the_backoff", {bitunix_reply(503)}, false, 0, true},
      {"queued_for_a_permit", {}, false, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BitunixRig rig;
    auto silent = fakes::RawPeer::http_pieces({});
    rig.fake.script(c.steps);
    std::vector<net::JoinHandle<BitunixAnswer>> ahead;
    for (int index = 0; index < c.queued_before; ++index) {
      ahead.push_back(rig.get(raw_url(silent)));
    }
    ASSERT_TRUE(rig.wait_for([&] { return rig.client.permits.available() == 2u - ahead.size(); }));
    auto call = c.to_silent_peer ? rig.get(raw_url(silent)) : rig.get_pairs();
    if (c.queued_before > 0) {
      ASSERT_TRUE(rig.wait_for([&] { return rig.client.permits.waiting() == 1; }));
    } else if (c.to_silent_peer) {
      ASSERT_TRUE(rig.wait_for([&] { return rig.client.permits.available() == 1; }));
      rig.settle();
      // The hold starts at the head, not at the send: with no head the permit stays taken however long.
      EXPECT_EQ(rig.clock().sleepers(), 0u);
      rig.advance(bitunix_answer_hold, bitunix_answer_hold);
      rig.settle();
      EXPECT_EQ(rig.client.permits.available(), 1u);
    } else {
      ASSERT_TRUE(rig.parked());
    }
    if (c.abort_in_backoff) {
      rig.advance(bitunix_answer_hold, bitunix_answer_hold);
      ASSERT_TRUE(rig.parked());
    }
    call.abort();
    EXPECT_EQ(rig.finish(call).error(), "task aborted");
    EXPECT_EQ(rig.client.permits.waiting(), 0u);
    for (auto& earlier : ahead) {
      earlier.abort();
      (void)rig.finish(earlier);
    }
    EXPECT_EQ(rig.client.permits.available(), bitunix_permits);
  }
}

}  // namespace
}  // namespace kestrune::bt
