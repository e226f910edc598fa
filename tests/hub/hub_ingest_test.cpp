#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/trade_shapes.hpp"
#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "hub/recording_history.hpp"
#include "store/store.hpp"
#include "streams/catchup_gate.hpp"
#include "streams/supervisor.hpp"
#include "support/log_capture.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;
using testing::trade;
using types::VenueId;

constexpr std::int64_t three_days_ms = 3 * 86400000LL;

class IngestTest : public ::testing::Test {
protected:
  IngestTest() {
    auto options = rig.options();
    options.history = history;
    rig.start(std::move(options));
    watch("BTCUSDT");
  }

  void watch(const std::string& symbol) {
    ASSERT_TRUE(rig.run(hub().add_symbol(symbol)));
    ASSERT_TRUE(rig.wait_for([&] { return hub().replayed(symbol); }));
  }
  Hub& hub() { return rig.hub(); }

  std::int64_t stored_rows() {
    hub().store()->flush_writer();
    auto rows = hub().store()->load_trades("BTCUSDT", 0, std::numeric_limits<std::int64_t>::max(), 0, 1000000,
                                           types::all_mask);
    return rows ? static_cast<std::int64_t>(rows->size()) : -1;
  }
  std::uint64_t counted(types::SourceId src = 0) {
    for (const auto& line : hub().streams().snapshot()) {
      if (line.src == src && line.symbol == "BTCUSDT") {
        return line.trades;
      }
    }
    return 0;
  }

  std::shared_ptr<testing::RecordingHistory> history = std::make_shared<testing::RecordingHistory>();
  HubRig rig{testing::silent_streams()};
};

// Each trade alone: kept when it is watched, within the retention and priced and sized above 0.
TEST_F(IngestTest, DropsWhatIsNotWatchedTooOldOrNotPositive) {
  const auto cut = rig.now_ms() - three_days_ms;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view name;
    types::Trade trade;
    bool kept;
  };
  const Case cases[] = {
      {"at_cut_off", trade("BTCUSDT", cut, 1), true},
      {"one_ms_older", trade("BTCUSDT", cut - 1, 2), false},
      {"not_watched", trade("ETHUSDT", rig.now_ms(), 3), false},
      {"lower_case_symbol", trade("btcusdt", rig.now_ms(), 4), false},
      {"price_zero", trade("BTCUSDT", rig.now_ms(), 5, 0), false},
      {"price_negative", trade("BTCUSDT", rig.now_ms(), 6, -1), false},
      {"price_nan", trade("BTCUSDT", rig.now_ms(), 7, nan), false},
      {"price_infinite", trade("BTCUSDT", rig.now_ms(), 8, inf), false},
      {"size_zero", trade("BTCUSDT", rig.now_ms(), 9, 100, 0), false},
      {"size_nan", trade("BTCUSDT", rig.now_ms(), 10, 100, nan), false},
      {"size_infinite", trade("BTCUSDT", rig.now_ms(), 11, 100, inf), false},
      {"now", trade("BTCUSDT", rig.now_ms(), 12), true},
  };
  std::int64_t rows = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hub().ingest_trade(c.trade, /*live=*/false);
    rows += c.kept;
    EXPECT_EQ(stored_rows(), rows);
    EXPECT_EQ(counted(), static_cast<std::uint64_t>(rows));
  }
  for (const auto& line : hub().streams().snapshot()) {
    EXPECT_EQ(line.symbol, "BTCUSDT");  // a dropped trade leaves no line either
  }
}

TEST_F(IngestTest, TheSameIdFromTheStreamAndABackfillCountsOnce) {
  const auto live = trade("BTCUSDT", rig.now_ms(), 500);
  hub().ingest_trade(live, /*live=*/true);
  hub().ingest_trade(live, /*live=*/false);
  EXPECT_EQ(stored_rows(), 1);
  EXPECT_EQ(counted(), 1U);
  EXPECT_EQ(hub().tape("BTCUSDT").size(), 1U);
}

// Every market's documented trade, read off its REST history and off its stream, is stored and counted
// once whichever road brought it first: BTCUSDT takes the stream's first, ETHUSDT the history's.
TEST_F(IngestTest, EveryMarketsTradeIsStoredOnceWhicheverRoadCameFirst) {
  watch("ETHUSDT");
  struct Order {
    std::string symbol;
    bool stream_first;
  };
  const Order orders[] = {{"BTCUSDT", true}, {"ETHUSDT", false}};
  std::map<std::string, std::map<types::SourceId, int>> want;
  for (const auto& shape : kestrune::fakes::trade_shapes()) {
    SCOPED_TRACE(fmt::format("{} {}", types::venue_name(shape.venue), types::market_text(shape.spot)));
    auto rest = kestrune::fakes::rest_trades(shape, shape.id);
    ASSERT_TRUE(rest) << rest.error();
    const auto stream = kestrune::fakes::stream_trades(shape, shape.id);
    ASSERT_EQ(rest->size(), stream.size());
    if (stream.empty()) {
      continue;  // a market the venue does not serve
    }
    for (const auto& order : orders) {
      auto from_rest = rest->front();
      auto from_stream = stream.front();
      from_rest.symbol = from_stream.symbol = order.symbol;
      if (order.stream_first) {
        hub().ingest_trade(from_stream, /*live=*/true);
        hub().ingest_trade(from_rest, /*live=*/false);
      } else {
        hub().ingest_trade(from_rest, /*live=*/false);
        hub().ingest_trade(from_stream, /*live=*/true);
      }
      ++want[order.symbol][types::source_id(shape.venue, shape.spot)];
    }
  }
  hub().store()->flush_writer();
  for (const auto& order : orders) {
    SCOPED_TRACE(order.symbol);
    const auto rows = hub().store()->load_trades(order.symbol, 0, std::numeric_limits<std::int64_t>::max(), 0,
                                                 1000000, types::all_mask);
    ASSERT_TRUE(rows) << rows.error();
    std::map<types::SourceId, int> stored;
    for (const auto& row : *rows) {
      ++stored[types::source_id(row.venue, row.spot)];
    }
    EXPECT_EQ(stored, want[order.symbol]);
    EXPECT_EQ(stored.size(), 2 * types::venue_count - 1) << "every market served";
  }
}

// Holes count in live Binance ids of a replayed symbol; the job waits in the gate like any other.
TEST_F(IngestTest, AnIdHoleIsLoggedAndQueued) {
  kestrune::testing::LogCapture log;
  const auto now = rig.now_ms();
  hub().ingest_trade(trade("BTCUSDT", now - 5, 100), /*live=*/true);
  hub().ingest_trade(trade("BTCUSDT", now, 104), /*live=*/true);
  // The same gap on bybit, and the first trade of a source, are no holes.
  hub().ingest_trade(trade("BTCUSDT", now - 5, 100, 100, 1, VenueId::bybit), /*live=*/true);
  hub().ingest_trade(trade("BTCUSDT", now, 104, 100, 1, VenueId::bybit), /*live=*/true);
  // Nor is a gap in trades from history.
  hub().ingest_trade(trade("BTCUSDT", now, 110), /*live=*/false);
  const auto lines = log.lines();
  EXPECT_EQ(std::ranges::count_if(lines, [](const auto& line) { return line.find("id hole") != std::string::npos; }), 1);
  EXPECT_NE(std::ranges::find(lines, fmt::format("info kbw_lib::hub id hole Binance/perp BTCUSDT: ids 101..103 (3 "
                                                 "missing), ts {}..{}",
                                                 now - 5, now)),
            lines.end());
  EXPECT_EQ(hub().gate().held_jobs().size(), 1U);
  rig.advance(20s, 10ms);
  ASSERT_TRUE(rig.run_until([&] { return !history->jobs().empty(); }));
  EXPECT_EQ(history->jobs().front(), (streams::BackfillJob{.symbol = "BTCUSDT",
                                                               .from_id = 101,
                                                               .from_ts = now - 5,
                                                               .to_id = 104,
                                                               .to_ts = now,
                                                               .spot = false,
                                                               .exclusive = false,
                                                               .venue = VenueId::binance}));
  EXPECT_EQ(history->runs().front().lane, limits::Lane::backfill);
}

// Holes next to the largest id: first and last missing ids and their count stay in range (UBSan would stop
// the run on an overflow), and the last id of all opens no hole behind it.
TEST_F(IngestTest, IdHolesAtTheLimits) {
  constexpr auto largest = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string_view name;
    std::int64_t previous;
    std::int64_t next;
    std::string_view line;  // empty: no hole
  };
  const Case cases[] = {
      {"one_short_of_the_largest", largest - 2, largest,
       "ids 9223372036854775806..9223372036854775806 (1 missing)"},
      {"from_the_first_to_the_largest", 1, largest, "ids 2..9223372036854775806 (9223372036854775805 missing)"},
      {"next_to_the_largest", largest - 1, largest, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string symbol = fmt::format("H{}USDT", &test - cases);
    watch(symbol);
    kestrune::testing::LogCapture log;
    const auto now = rig.now_ms();
    hub().ingest_trade(trade(symbol, now - 5, test.previous), /*live=*/true);
    hub().ingest_trade(trade(symbol, now, test.next), /*live=*/true);
    hub().ingest_trade(trade(symbol, now, test.next, 101), /*live=*/true);  // the same id again: held
    const auto lines = log.lines();
    const auto holes = std::ranges::count_if(lines, [](const auto& line) { return line.find("id hole") != std::string::npos; });
    if (test.line.empty()) {
      EXPECT_EQ(holes, 0);
      continue;
    }
    EXPECT_EQ(holes, 1);
    EXPECT_NE(std::ranges::find(lines, fmt::format("info kbw_lib::hub id hole Binance/perp {}: {}, ts {}..{}", symbol,
                                                   test.line, now - 5, now)),
              lines.end());
  }
}

// History trades move the epoch and reach the store and the stream table, never the tape or the flow.
TEST_F(IngestTest, HistoryAndLateTradesMoveTheEpoch) {
  ASSERT_TRUE(hub().set_view("desktop", types::ViewSub{.symbol = "BTCUSDT", .tf_min = 1, .mask = types::all_mask}));
  const auto now = rig.now_ms();
  const auto epoch = hub().charts().history_epoch().load();
  hub().ingest_trade(trade("BTCUSDT", now, 1), /*live=*/false);
  EXPECT_EQ(hub().charts().history_epoch().load(), epoch + 1);
  EXPECT_TRUE(hub().tape("BTCUSDT").empty());
  EXPECT_FALSE(hub().live_start("BTCUSDT"));
  EXPECT_EQ(counted(), 1U);

  hub().ingest_trade(trade("BTCUSDT", now - 10000, 2), /*live=*/true);  // 10 s late: bars still open
  EXPECT_EQ(hub().charts().history_epoch().load(), epoch + 1);
  hub().ingest_trade(trade("BTCUSDT", now - 11000, 3), /*live=*/true);
  EXPECT_EQ(hub().charts().history_epoch().load(), epoch + 2);
  EXPECT_EQ(hub().live_start("BTCUSDT"), now - 10000);
  EXPECT_EQ(hub().tape("BTCUSDT").size(), 2U);
}

// A symbol's own epoch moves by the hub's rule for its own trades alone; watched again, it starts a later watch.
TEST_F(IngestTest, ASymbolsEpochMovesForItsOwnTradesAlone) {
  watch("ETHUSDT");
  const auto btc = hub().symbols().symbol("BTCUSDT");
  const auto eth = hub().symbols().symbol("ETHUSDT");
  const auto now = rig.now_ms();
  const auto btc_mark = btc->epoch.mark();
  const auto eth_mark = eth->epoch.mark();
  hub().ingest_trade(trade("ETHUSDT", now, 1), /*live=*/false);
  hub().ingest_trade(trade("ETHUSDT", now - 11000, 2), /*live=*/true);
  hub().ingest_trade(trade("ETHUSDT", now - 11000, 2), /*live=*/false);  // already held
  hub().ingest_trade(trade("BTCUSDT", now - 10000, 3), /*live=*/true);   // 10 s late: bars still open
  EXPECT_EQ(btc->epoch.mark(), btc_mark);
  EXPECT_EQ(eth->epoch.mark(), (aggregate::SymbolEpochMark{eth_mark.watch, eth_mark.changes + 2}));
  hub().remove_symbol("ETHUSDT");
  watch("ETHUSDT");
  EXPECT_GT(hub().symbols().symbol("ETHUSDT")->epoch.mark().watch, eth_mark.watch);
}

// What one ingest of many trades leaves behind, read from every place a trade reaches.
struct IngestOutcome {
  std::vector<std::int64_t> stored_ids;
  std::vector<std::pair<types::SourceId, std::uint64_t>> counted;
  std::vector<std::int64_t> btc_tape_ids;
  std::vector<std::int64_t> eth_tape_ids;
  std::uint64_t epoch_moves = 0;
  std::uint64_t eth_epoch_moves = 0;
  std::size_t held_jobs = 0;
  std::optional<std::int64_t> btc_live_start;
  bool operator==(const IngestOutcome&) const = default;
};

// Symbols, sources, duplicates, bad trades, a late one and a Binance id hole in one batch; its trades taken
// one by one must leave exactly what the batch leaves.
TEST_F(IngestTest, ABatchLeavesWhatItsTradesLeaveOneByOne) {
  const auto ingest_mixed = [](HubRig& side, bool batched) {
    const auto now = side.now_ms();
    const types::TradeBatch trades = {
        trade("BTCUSDT", now - 5, 100),
        trade("BTCUSDT", now, 104),  // ids 101..103 missing
        trade("BTCUSDT", now, 104),  // the same trade again
        trade("BTCUSDT", now, 105, 0),
        trade("ETHUSDT", now, 7),
        trade("BTCUSDT", now - 20000, 9, 100, 1, VenueId::bybit),  // late: closed bars change
        trade("XRPUSDT", now, 8),
        trade("BTCUSDT", now, 106),
        trade("ETHUSDT", now, 7),
        trade("BTCUSDT", now, 10, 100, 2, VenueId::bybit),
    };
    auto& hub = side.hub();
    const auto epoch = hub.charts().history_epoch().load();
    const auto eth_epoch = hub.symbols().symbol("ETHUSDT")->epoch.mark().changes;
    if (batched) {
      hub.ingest_trades(trades, /*live=*/true);
    } else {
      for (const auto& one : trades) {
        hub.ingest_trade(one, /*live=*/true);
      }
    }
    hub.store()->flush_writer();
    IngestOutcome outcome;
    for (const auto* name : {"BTCUSDT", "ETHUSDT"}) {
      const auto rows = hub.store()->load_trades(name, 0, std::numeric_limits<std::int64_t>::max(), 0, 1000,
                                                 types::all_mask);
      for (const auto& row : rows.value()) {
        outcome.stored_ids.push_back(row.id);
      }
    }
    for (const auto& line : hub.streams().snapshot()) {
      outcome.counted.emplace_back(line.src, line.trades);
    }
    for (const auto& one : hub.tape("BTCUSDT")) {
      outcome.btc_tape_ids.push_back(one.id);
    }
    for (const auto& one : hub.tape("ETHUSDT")) {
      outcome.eth_tape_ids.push_back(one.id);
    }
    outcome.epoch_moves = hub.charts().history_epoch().load() - epoch;
    outcome.eth_epoch_moves = hub.symbols().symbol("ETHUSDT")->epoch.mark().changes - eth_epoch;
    outcome.held_jobs = hub.gate().held_jobs().size();
    outcome.btc_live_start = hub.live_start("BTCUSDT").transform([&](std::int64_t ts) { return ts - now; });
    return outcome;
  };
  watch("ETHUSDT");
  const auto one_by_one = ingest_mixed(rig, /*batched=*/false);

  HubRig batched_rig{testing::silent_streams()};
  batched_rig.start(batched_rig.options());
  for (const auto* name : {"BTCUSDT", "ETHUSDT"}) {
    ASSERT_TRUE(batched_rig.run(batched_rig.hub().add_symbol(name)));
    ASSERT_TRUE(batched_rig.wait_for([&] { return batched_rig.hub().replayed(name); }));
  }
  const auto batched = ingest_mixed(batched_rig, /*batched=*/true);

  EXPECT_EQ(batched, one_by_one);
  EXPECT_EQ(one_by_one.btc_tape_ids, (std::vector<std::int64_t>{100, 104, 9, 106, 10}));
  EXPECT_EQ(one_by_one.held_jobs, 2U);  // ids 101..103, and 105 whose price was 0
  EXPECT_GE(batched.epoch_moves, 1U);
  EXPECT_EQ(batched.eth_epoch_moves, 0U);
}

// Trades one by one, then a batch bigger than the tape itself.
TEST_F(IngestTest, TheTapeKeepsTheLast3000) {
  for (std::int64_t id = 1; id <= 1000; ++id) {
    hub().ingest_trade(trade("BTCUSDT", rig.now_ms(), id), /*live=*/true);
  }
  types::TradeBatch batch;
  for (std::int64_t id = 1001; id <= 4500; ++id) {
    batch.push_back(trade("BTCUSDT", rig.now_ms(), id));
  }
  hub().ingest_trades(batch, /*live=*/true);
  const auto tape = hub().tape("BTCUSDT");
  ASSERT_EQ(tape.size(), 3000U);
  EXPECT_EQ(tape.front().id, 1501);
  EXPECT_EQ(tape.back().id, 4500);
}

TEST_F(IngestTest, PendingFlowIsCappedAt50000) {
  ASSERT_TRUE(hub().set_view("desktop", types::ViewSub{.symbol = "BTCUSDT", .tf_min = 1, .mask = types::all_mask}));
  for (std::int64_t id = 1; id <= 30000; ++id) {
    hub().ingest_trade(trade("BTCUSDT", rig.now_ms(), id), /*live=*/true);
  }
  types::TradeBatch batch;
  for (std::int64_t id = 30001; id <= 50001; ++id) {
    batch.push_back(trade("BTCUSDT", rig.now_ms(), id));
  }
  hub().ingest_trades(batch, /*live=*/true);
  rig.events().clear();
  hub().flow_cycle();
  const auto flows = rig.events().of("flow");
  ASSERT_EQ(flows.size(), 1U);
  EXPECT_EQ(flows[0].at("n").as_uint64(), 50000U);
}

TEST_F(IngestTest, ATradeDuringABackfillLeavesTheLineBackfilling) {
  streams::Supervisor::upsert_entry(hub().streams(), 0, "BTCUSDT", types::StreamState::backfilling,
                                        "REST backfill");
  hub().ingest_trade(trade("BTCUSDT", rig.now_ms(), 9), /*live=*/true);
  const auto lines = hub().streams().snapshot();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].state, types::StreamState::backfilling);
  EXPECT_EQ(lines[0].note, "REST backfill");
  EXPECT_EQ(lines[0].trades, 1U);
  EXPECT_EQ(lines[0].last_trade_ms, rig.now_ms());
}

}  // namespace
}  // namespace kestrune::hub
