/*
 * Follows what happens after a symbol is added: stored trades are replayed, then gaps are resumed
 * or, with nothing stored, recent trades are fetched as a seed, and market metadata is collected.
 * Tests put trades in the store and set up venue answers before start(), then add() waits for the
 * replay and the results are read from the hub, its store and the recorded history calls. The last
 * test covers the text form of elapsed times on its own.
 */
#include "hub/warmup.hpp"

#include <gtest/gtest.h>

#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "hub/recording_history.hpp"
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

class WarmupTest : public ::testing::Test {
protected:
  Hub& start() {
    auto options = rig.options();
    options.history = history;
    return rig.start(std::move(options));
  }
  // Returns once the symbol counts as replayed; later work may still be pending, so tests wait for
  // that themselves. A failed ASSERT here leaves only this helper, not the calling test.
  void add(const std::string& symbol) {
    ASSERT_TRUE(rig.run(rig.hub().add_symbol(symbol)));
    ASSERT_TRUE(rig.wait_for([&] { return rig.hub().replayed(symbol); }));
  }

  // Declared before the rig, so the fixture's reference outlives it and the recorded calls stay
  // readable throughout a test.
  std::shared_ptr<testing::RecordingHistory> history = std::make_shared<testing::RecordingHistory>();
  HubRig rig{testing::silent_streams()};
};

// Stored trades of the retention window come back into the flow store in batches of 20000, before the
// front end hears "replayed"; older ones stay out.
TEST_F(WarmupTest, ReplaysTheStoredTradesOfTheRetentionWindow) {
  std::vector<types::Trade> stored;
  // One trade per millisecond from an hour before the start; 45000 make two full batches and a
  // last one of 5000, so a lost remainder would show.
  for (std::int64_t id = 1; id <= 45000; ++id) {
    stored.push_back(trade("BTCUSDT", start_ms - 3600000 + id, id));
  }
  stored.push_back(trade("BTCUSDT", start_ms - 4 * 86400000LL, 99999999));  // beyond three days
  store_trades(rig.dir().path(), stored);
  kestrune::testing::LogCapture log;
  start();
  add("BTCUSDT");
  const auto replayed = rig.events().of("replayed");
  ASSERT_EQ(replayed.size(), 1U);
  EXPECT_EQ(replayed[0], (boost::json::object{{"symbol", "BTCUSDT"}, {"trades", 45000}}));
  const auto state = rig.hub().symbols().symbol("BTCUSDT");
  // Adds up the trade counts over all minutes and sources, so the total does not depend on how the
  // replay spread them.
  std::uint32_t trades = 0;
  for (const auto& [minute, flow] : state->flow.minutes()) {
    for (const auto& source : flow.sources) {
      trades += source.trades;
    }
  }
  EXPECT_EQ(trades, 45000U);
  const auto lines = log.lines();
  // Only the start of the line is compared, since the time taken differs between runs.
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.starts_with("info kbw_lib::hub replayed 45000 buffered trades for BTCUSDT in ");
  }));
  // Replayed trades are not stored again nor counted as streamed.
  for (const auto& line : rig.hub().streams().snapshot()) {
    EXPECT_EQ(line.trades, 0U);
  }
  // Trades stored already: no seed.
  EXPECT_TRUE(rig.venue(VenueId::binance).recent_calls().empty());
}

// A resume job for every served source with a trade stored before this start, and only for those.
TEST_F(WarmupTest, ResumeJobsOnlyForSourcesWithStoredTrades) {
  rig.venue(VenueId::binance).set_serves_spot(true);
  // Binance's newest stored id is 71, so its resume begins at 72 and at that trade's time. The
  // bybit trade lies 10 ms after the start and gives no job, nor does binance spot, which is
  // served but has nothing stored.
  store_trades(rig.dir().path(), {trade("BTCUSDT", start_ms - 9000, 70), trade("BTCUSDT", start_ms - 5000, 71),
                                  trade("BTCUSDT", start_ms + 10, 5, 100, 1, VenueId::bybit)});
  start();
  add("BTCUSDT");
  const streams::BackfillJob resume{.symbol = "BTCUSDT",
                                        .from_id = 72,
                                        .from_ts = start_ms - 5000,
                                        .to_id = 0,
                                        .to_ts = rig.now_ms(),
                                        .spot = false,
                                        .exclusive = true,
                                        .venue = VenueId::binance};
  EXPECT_EQ(rig.hub().gate().held_jobs(), std::vector{resume});
  // The gap heal waits for the gate, then runs in the heal lane.
  EXPECT_TRUE(history->heals().empty());
  // Moves time on in 10 ms steps; the heal was still absent while the resume job was held.
  rig.advance(20s, 10ms);
  ASSERT_TRUE(rig.run_until([&] { return !history->heals().empty(); }));
  EXPECT_EQ(history->heals()[0].symbol, "BTCUSDT");
  // Six hours in milliseconds.
  EXPECT_EQ(history->heals()[0].window_ms, 21600000);
  EXPECT_EQ(history->heals()[0].lane, limits::Lane::heal);
}

// Nothing stored: the replay reports 0 and queues nothing, and the last 30 minutes of Binance trades seed
// the symbol, in time order and under the hub's symbol.
TEST_F(WarmupTest, WithoutStoredTradesTheSeedRuns) {
  // Given out of order on purpose: id 2 is the oldest, while 1 and 3 share a time and are expected
  // back by id.
  rig.venue(VenueId::binance).answer_recent(std::vector{trade("OTHER", start_ms - 10, 3), trade("OTHER", start_ms - 20, 2),
                                                        trade("OTHER", start_ms - 10, 1)});
  start();
  add("BTCUSDT");
  EXPECT_EQ(rig.events().of("replayed")[0], (boost::json::object{{"symbol", "BTCUSDT"}, {"trades", 0}}));
  EXPECT_TRUE(rig.hub().gate().held_jobs().empty());
  ASSERT_TRUE(rig.run_until([&] { return rig.venue(VenueId::binance).recent_calls().size() == 2; }));
  using Call = fakes::FakeVenue::RecentCall;
  // One call for the perpetual market and one for spot, both reaching back 1800000 ms, which is 30
  // minutes.
  EXPECT_EQ(rig.venue(VenueId::binance).recent_calls(),
            (std::vector{Call{false, "BTCUSDT", 0, start_ms - 1800000}, Call{true, "BTCUSDT", 0, start_ms - 1800000}}));
  // Writes are queued, so they are flushed before the trades are read back.
  rig.hub().store()->flush_writer();
  auto seeded = rig.hub().store()->load_trades("BTCUSDT", 0, start_ms, 0, 100, types::all_mask);
  ASSERT_TRUE(seeded);
  std::vector<std::int64_t> ids;
  for (const auto& stored : *seeded) {
    ids.push_back(stored.id);
  }
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 1, 3}));
  // History trades: no tape.
  EXPECT_TRUE(rig.hub().tape("BTCUSDT").empty());
}

TEST_F(WarmupTest, MetadataOfEveryServedMarket) {
  rig.venue(VenueId::okx).set_serves_spot(true);
  // Gate fails its lookup; the other venues must still get their metadata, and gate must end up
  // with none.
  rig.venue(VenueId::gate).answer_meta([](bool, const std::string&) -> adapters::VenueResult<types::SymbolMeta> {
    return std::unexpected("gate: unknown");
  });
  start();
  add("BTCUSDT");
  // The wait ends at kucoin's first metadata call, so the checks below rely on the other lookups
  // being finished by then.
  ASSERT_TRUE(rig.run_until([&] { return rig.venue(VenueId::kucoin).count_calls("meta") > 0; }));
  auto& hub = rig.hub();
  EXPECT_TRUE(hub.symbols().source_meta(types::source_id(VenueId::okx, true), "BTCUSDT"));
  EXPECT_TRUE(hub.symbols().source_meta(types::source_id(VenueId::okx, false), "BTCUSDT"));
  EXPECT_FALSE(hub.symbols().source_meta(types::source_id(VenueId::bybit, true), "BTCUSDT"));  // serves no spot
  EXPECT_FALSE(hub.symbols().source_meta(types::source_id(VenueId::gate, false), "BTCUSDT"));
  EXPECT_TRUE(hub.symbols().source_meta(types::source_id(VenueId::kucoin, false), "BTCUSDT"));
}

// The unit is chosen before any rounding: 999999 ns stays 999.999 µs and does not turn into 1 ms.
// Trailing zeros are dropped, and zero is written in nanoseconds.
TEST(FormatElapsed, LargestUnitAtLeastOne) {
  using namespace std::chrono;
  struct Case {
    nanoseconds elapsed;
    std::string_view text;
  };
  const Case cases[] = {
      {1250ms, "1.25s"}, {850ms, "850ms"}, {1s, "1s"}, {12us, "12\u00b5s"}, {1500ns, "1.5\u00b5s"},
      {3ns, "3ns"},      {0ns, "0ns"},     {999999ns, "999.999\u00b5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_elapsed(c.elapsed), c.text);
  }
}

}  // namespace
}  // namespace kestrune::hub
