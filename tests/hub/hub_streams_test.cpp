#include <algorithm>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "store/store.hpp"
#include "streams/catchup_gate.hpp"
#include "support/log_capture.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;
using testing::start_ms;
using testing::store_trades;
using testing::trade;
using types::VenueId;

streams::BackfillJob resume_job(std::int64_t from_id, std::int64_t from_ts, std::int64_t to_ts, bool exclusive,
                                    VenueId venue = VenueId::binance, bool spot = false) {
  return {.symbol = "BTCUSDT", .from_id = from_id, .from_ts = from_ts, .to_id = 0, .to_ts = to_ts, .spot = spot,
          .exclusive = exclusive, .venue = venue};
}

// Where a stream resumes: from where it stood when it went down (once), else from the last trade stored
// before this start, else nowhere.
TEST(HubStreams, GapFillsResumeFromTheDownPointThenFromTheStore) {
  HubRig rig(testing::silent_streams());
  store_trades(rig.dir().path(), {trade("BTCUSDT", start_ms - 60000, 7), trade("BTCUSDT", start_ms + 5, 9)});
  auto& hub = rig.start();
  ASSERT_TRUE(rig.run(hub.add_symbol("BTCUSDT")));
  ASSERT_TRUE(rig.wait_for([&] { return hub.replayed("BTCUSDT"); }));
  // The replay's own resume job, from the last trade before the start.
  EXPECT_EQ(hub.gate().held_jobs(), std::vector{resume_job(8, start_ms - 60000, rig.now_ms(), true)});

  kestrune::testing::LogCapture log;
  hub.ingest_trade(trade("BTCUSDT", start_ms + 10, 10), /*live=*/true);
  hub.report_streams_down(0, {"BTCUSDT", "ETHUSDT"});
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "info kbw_lib::hub binance:perp BTCUSDT: stream down, last trade id 10 ts {}", start_ms + 10)});

  const auto now = rig.now_ms();
  hub.request_gap_fill(VenueId::binance, false, "BTCUSDT");
  hub.request_gap_fill(VenueId::binance, false, "BTCUSDT");  // the down point is used once
  hub.request_gap_fill(VenueId::bybit, false, "BTCUSDT");    // nothing known of bybit
  EXPECT_EQ(hub.gate().held_jobs(), (std::vector{resume_job(8, start_ms - 60000, now, true),
                                                 resume_job(11, start_ms + 10, now, false), resume_job(8, start_ms - 60000, now, true)}));
}

// After the largest id the resume asks from that id again, never one past it (UBSan stops an overflow), and
// a market whose ids do not rise (Bybit's hashed texts) resumes by time alone.
TEST(HubStreams, ResumeCursorAtTheLimits) {
  HubRig rig(testing::silent_streams());
  auto& hub = rig.start();
  ASSERT_TRUE(rig.run(hub.add_symbol("BTCUSDT")));
  ASSERT_TRUE(rig.wait_for([&] { return hub.replayed("BTCUSDT"); }));
  ASSERT_TRUE(hub.gate().held_jobs().empty());
  constexpr auto largest = std::numeric_limits<std::int64_t>::max();
  hub.ingest_trade(trade("BTCUSDT", start_ms + 10, largest), /*live=*/true);
  hub.ingest_trade(trade("BTCUSDT", start_ms + 11, 77, 100, 1, VenueId::bybit), /*live=*/true);
  hub.report_streams_down(types::source_id(VenueId::binance, false), {"BTCUSDT"});
  hub.report_streams_down(types::source_id(VenueId::bybit, false), {"BTCUSDT"});
  const auto now = rig.now_ms();
  hub.request_gap_fill(VenueId::binance, false, "BTCUSDT");
  hub.request_gap_fill(VenueId::bybit, false, "BTCUSDT");
  EXPECT_EQ(hub.gate().held_jobs(), (std::vector{resume_job(largest, start_ms + 10, now, false),
                                                 resume_job(0, start_ms + 11, now, false, VenueId::bybit)}));
}

// A symbol that was never replayed, or a source without trades, records no down point.
TEST(HubStreams, StreamsDownWithoutTradesRecordNothing) {
  HubRig rig(testing::silent_streams());
  auto& hub = rig.start();
  ASSERT_TRUE(rig.run(hub.add_symbol("BTCUSDT")));
  ASSERT_TRUE(rig.wait_for([&] { return hub.replayed("BTCUSDT"); }));
  kestrune::testing::LogCapture log;
  hub.report_streams_down(2, {"BTCUSDT"});
  EXPECT_TRUE(log.lines().empty());
  hub.request_gap_fill(VenueId::bybit, false, "BTCUSDT");
  EXPECT_TRUE(hub.gate().held_jobs().empty());
}

// A venue stream's trades travel through the supervisor and the ingest loop into the hub.
TEST(HubStreams, StreamedTradesReachTheHub) {
  HubRig rig({{VenueId::bybit, [](const std::vector<std::string>& symbols, std::size_t) {
                 fakes::StreamScript script;
                 for (std::int64_t id = 1; id <= 3; ++id) {
                   script.trades.push_back(trade(symbols.front(), start_ms, id, 100, 1, VenueId::bybit));
                 }
                 return script;
               }}});
  auto& hub = rig.start();
  ASSERT_TRUE(rig.run(hub.add_symbol("BTCUSDT")));
  ASSERT_TRUE(rig.run_until([&] { return hub.tape("BTCUSDT").size() == 3; }, 5s));
  bool live = false;
  for (const auto& line : hub.streams().snapshot()) {
    if (line.src == types::source_id(VenueId::bybit, false)) {
      live = line.state == types::StreamState::live && line.trades == 3;
    }
  }
  EXPECT_TRUE(live);
}

// The stream's peer drops after each of its trades in turn and the supervisor connects again; the venue sends
// the last trade it had sent once more on the new connection, as a fresh subscription does, then the next one.
// Every trade reaches the tape and the store once.
TEST(HubStreams, AStreamDroppedAfterEachTradeLosesNoneAndDoublesNone) {
  constexpr std::int64_t script_trades = 4;
  for (std::int64_t dropped_after = 0; dropped_after <= script_trades; ++dropped_after) {
    SCOPED_TRACE(dropped_after);
    HubRig rig({{VenueId::bybit, [dropped_after](const std::vector<std::string>& symbols, std::size_t call) {
                   fakes::StreamScript script;
                   const bool first = call == 0;
                   const auto from = first ? 1 : std::max<std::int64_t>(1, dropped_after);
                   const auto to = first ? dropped_after : script_trades + 1;
                   for (auto id = from; id <= to; ++id) {
                     script.trades.push_back(trade(symbols.front(), start_ms + id, id, 100, 1, VenueId::bybit));
                   }
                   if (first) {
                     script.hang = false;
                     script.error = "ws closed";
                   }
                   return script;
                 }}});
    auto& hub = rig.start();
    ASSERT_TRUE(rig.run(hub.add_symbol("BTCUSDT")));
    const auto tape_ids = [&] {
      std::vector<std::int64_t> ids;
      for (const auto& one : hub.tape("BTCUSDT")) {
        ids.push_back(one.id);
      }
      return ids;
    };
    // The last trade comes after the repeated one on the same connection, so once it is in, both have been read.
    ASSERT_TRUE(rig.run_until([&] { return !tape_ids().empty() && tape_ids().back() == script_trades + 1; }, 120s,
                              10ms));
    std::vector<std::int64_t> want(script_trades + 1);
    std::iota(want.begin(), want.end(), 1);
    EXPECT_EQ(tape_ids(), want);
    EXPECT_EQ(rig.venue(VenueId::bybit).calls().size(), 2U);
    hub.store()->flush_writer();
    std::vector<std::int64_t> stored;
    const auto rows =
        hub.store()->load_trades("BTCUSDT", 0, std::numeric_limits<std::int64_t>::max(), 0, 1000, types::all_mask);
    for (const auto& row : rows.value()) {
      stored.push_back(row.id);
    }
    EXPECT_EQ(stored, want);
  }
}

// Stopping the hub ends the supervisors' streams, which report themselves down.
TEST(HubStreams, StopEndsEveryStream) {
  HubRig rig;
  auto& hub = rig.start();
  ASSERT_TRUE(rig.run(hub.add_symbol("BTCUSDT")));
  ASSERT_TRUE(rig.run_until([&] { return !rig.venue(VenueId::kucoin).calls().empty(); }, 5s));
  rig.stop();
  for (const auto venue : types::all_venues) {
    for (const auto& call : rig.venue(venue).calls()) {
      EXPECT_TRUE(call.ended) << types::venue_name(venue);
    }
  }
}

}  // namespace
}  // namespace kestrune::hub
