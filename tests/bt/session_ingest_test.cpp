// The background load after a session's cursor against the Binance history fake on virtual time: one at a time
// in the process, funding only for a Binance session holding a trade, the flag cleared however it ends.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bt/ingest/session_ingest.hpp"
#include "bt/ingest_rig.hpp"

namespace kestrune::bt::testing {
namespace session_ingest_test {

using fakes::FakeReply;

SessionIngest state_of(IngestRig& rig) {
  return SessionIngest{.db = rig.shared_db, .clients = rig.clients, .clock = &rig.wall()};
}

// Moves the clock while the load is parked until it has cleared its flag.
void run_out(IngestRig& rig, const SessionIngest& state) {
  for (;;) {
    ASSERT_TRUE(rig.wait_for([&] { return !state.running->load() || rig.parked(); })) << "the load hangs";
    if (!state.running->load()) {
      return;
    }
    rig.advance(bitunix_answer_hold, bitunix_answer_hold);
  }
}

TEST(StartSessionIngest, StartsNothingWhileALoadRunsAndANewOneAfterItEnds) {
  IngestRig rig;
  const auto state = state_of(rig);
  // The first load waits out a rate limit, so it is still running when the second is asked for.
  rig.binance.script("/fapi/v1/klines", {FakeReply{.status = 429, .headers = {{"retry-after", "5"}}, .body = "{}"}});
  start_session_ingest(rig.executor(), state, {.symbol = "BTCUSDT", .source = "binance", .from = at(10), .to = at(11)});
  ASSERT_TRUE(rig.wait_for([&] { return rig.parked(); }));
  EXPECT_TRUE(state.running->load());
  start_session_ingest(rig.executor(), state, {.symbol = "BTCUSDT", .source = "binance", .from = at(12), .to = at(13)});
  run_out(rig, state);
  EXPECT_EQ(rig.query_values(rig.binance.server(), "/fapi/v1/klines", "startTime"),
            (std::vector<std::string>{std::to_string(at(10)), std::to_string(at(10))}));
  EXPECT_EQ(rig.coverage("BTCUSDT", "binance"), (std::vector<db::TimeRange>{{at(10), at(11)}}));

  start_session_ingest(rig.executor(), state, {.symbol = "BTCUSDT", .source = "binance", .from = at(12), .to = at(13)});
  EXPECT_TRUE(state.running->load());
  run_out(rig, state);
  EXPECT_EQ(rig.coverage("BTCUSDT", "binance"), (std::vector<db::TimeRange>{{at(10), at(11)}, {at(12), at(13)}}));
}

TEST(SessionIngestTask, FetchesFundingOnlyForABinanceSessionHoldingATrade) {
  struct Case {
    const char* name;
    std::string source;
    bool trade_open;
    std::vector<FakeReply> klines_script{};
    std::size_t funding_requests;
  };
  const Case cases[] = {
      {"binance with a trade", "binance", true, {}, 1},
      {"binance without a trade", "binance", false, {}, 0},
      {"spot with a trade", "spot", true, {}, 0},
      {"an unknown source with a trade", "xyz", true, {}, 0},
      {"binance with a trade whose minutes fail", "binance", true, {FakeReply{.status = 404, .body = "{}"}}, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    IngestRig rig;
    const auto state = state_of(rig);
    rig.binance.script(test.source == "spot" ? "/api/v3/klines" : "/fapi/v1/klines", test.klines_script);
    start_session_ingest(rig.executor(), state,
                         {.symbol = "BTCUSDT", .source = test.source, .from = at(10), .to = at(11),
                          .trade_open = test.trade_open});
    run_out(rig, state);
    EXPECT_FALSE(state.running->load());
    EXPECT_EQ(rig.binance.count("/fapi/v1/fundingRate"), test.funding_requests);
  }
}

}  // namespace session_ingest_test
}  // namespace kestrune::bt::testing
