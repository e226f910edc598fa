#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "hub/hist_ranges.hpp"
#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "store/connection.hpp"
#include "types/time_units.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;
using testing::trade;
using types::VenueId;

using types::minute_ms;

boost::asio::awaitable<void> mark_ran(bool& ran) {
  ran = true;
  co_return;
}

class LoadHistoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    rig.start();
    ASSERT_TRUE(rig.run(hub().add_symbol("BTCUSDT")));
    ASSERT_TRUE(rig.wait_for([&] { return hub().replayed("BTCUSDT"); }));
    // H is not a whole minute, lo is: 166 minutes 20 s apart.
    high = rig.now_ms() - 40000;
    low = high - 166 * minute_ms - 20000;
    // A complete page holding one trade at the start of the asked stretch.
    binance().answer_trades_between([](bool, std::int64_t from, std::int64_t, std::uint32_t) {
      return adapters::TradesPage{.trades = {trade("btcusdt", from, from / 1000)}, .complete = true};
    });
  }
  Hub& hub() { return rig.hub(); }
  fakes::MarketVenue& binance() { return rig.venue(VenueId::binance); }
  boost::json::value load(std::int64_t from, std::int64_t to, const std::string& symbol = "BTCUSDT") {
    auto answer = rig.run(hub().load_history(symbol, from, to));
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer ? *answer : boost::json::value{};
  }
  static boost::json::value loaded(std::int64_t from, std::int64_t to, bool remaining, std::size_t trades) {
    return boost::json::object{{"loaded_from", from}, {"loaded_to", to}, {"remaining", remaining}, {"trades", trades}};
  }
  static std::string fetch(std::int64_t from, std::int64_t to) {
    return fmt::format("trades_between perp BTCUSDT {} {} 40", from, to);
  }
  std::size_t fetches() { return binance().count_calls("trades_between"); }
  std::string stored_ranges() { return hub().store()->kv_get("hist:BTCUSDT").value_or(""); }

  const boost::json::value nothing = boost::json::object{{"remaining", false}, {"trades", 0}};
  HubRig rig{testing::silent_streams()};
  std::int64_t high = 0;
  std::int64_t low = 0;
};

// Each call loads the next ten minutes down; the seventeenth reaches lo and says nothing remains.
TEST_F(LoadHistoryTest, WalksDownInTenMinuteSlices) {
  for (int call = 1; call <= 17; ++call) {
    SCOPED_TRACE(call);
    const auto top = high - (call - 1) * 10 * minute_ms;
    const auto start = call == 17 ? low : top - 10 * minute_ms;
    EXPECT_EQ(load(low, high), loaded(start, top, call != 17, 1));
    EXPECT_EQ(binance().rest_calls().back(), fetch(start, top - 1));
  }
  EXPECT_EQ(stored_ranges(), fmt::format("[[{},{}]]", low, high));
  EXPECT_EQ(load(low, high), nothing);
  EXPECT_EQ(fetches(), 17U);
  // The trades came in under the hub symbol.
  hub().store()->flush_writer();
  const auto stored = hub().store()->load_trades("BTCUSDT", low, high, 0, 100, types::all_mask);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 17U);
}

// Stored ranges are skipped: the slice starts below the top covered range and stops at the next one down.
TEST_F(LoadHistoryTest, StartsBelowTheCoveredRanges) {
  hub().store()->kv_set("hist:BTCUSDT",
                        hist_ranges_json({{high - 160 * minute_ms, high - 60 * minute_ms}, {high - 15 * minute_ms, high}}));
  EXPECT_EQ(load(low, high), loaded(high - 25 * minute_ms, high - 15 * minute_ms, true, 1));
  EXPECT_EQ(binance().rest_calls().back(), fetch(high - 25 * minute_ms, high - 15 * minute_ms - 1));
  EXPECT_EQ(stored_ranges(), hist_ranges_json({{high - 160 * minute_ms, high - 60 * minute_ms}, {high - 25 * minute_ms, high}}));

  hub().store()->kv_set("hist:ETHUSDT", hist_ranges_json({{low, high}}));
  ASSERT_TRUE(rig.run(hub().add_symbol("ETHUSDT")));
  EXPECT_EQ(load(low, high, "ETHUSDT"), nothing);
  EXPECT_EQ(fetches(), 1U);
}

// Nothing to load makes no request: a reversed window, one before the retention, an unwatched symbol.
TEST_F(LoadHistoryTest, NothingToLoadMakesNoRequest) {
  EXPECT_EQ(load(high, low), nothing);
  EXPECT_EQ(load(rig.now_ms() - 5 * 86400000LL, rig.now_ms() - 4 * 86400000LL), nothing);
  EXPECT_EQ(load(low, high, "ETHUSDT"), nothing);
  EXPECT_EQ(rig.run(hub().load_history("btc usdt", low, high)).error(), "invalid symbol");
  EXPECT_EQ(fetches(), 0U);
}

// A fetch stopped by its page limit records only up to its newest trade; the next call resumes above it.
TEST_F(LoadHistoryTest, APageLimitRecordsOnlyWhatCameBack) {
  const auto start = high - 10 * minute_ms;
  binance().answer_trades_between([](bool, std::int64_t from, std::int64_t, std::uint32_t) {
    return adapters::TradesPage{.trades = {trade("BTCUSDT", from + 1000, 1), trade("BTCUSDT", from + 5000, 2)},
                                .complete = false};
  });
  EXPECT_EQ(load(low, high), loaded(start, start + 5001, true, 2));
  EXPECT_EQ(stored_ranges(), hist_ranges_json({{start, start + 5001}}));
  EXPECT_EQ(load(low, high), loaded(start + 5001, start + 10002, true, 2));
  EXPECT_EQ(binance().rest_calls().back(), fetch(start + 5001, high - 1));
  // Nothing at all before the limit: nothing is recorded.
  binance().answer_trades_between(
      [](bool, std::int64_t, std::int64_t, std::uint32_t) { return adapters::TradesPage{.complete = false}; });
  EXPECT_EQ(load(low, high), loaded(start + 10002, start + 10002, true, 0));
  EXPECT_EQ(stored_ranges(), hist_ranges_json({{start, start + 10002}}));
}

// The flush before the ranges are written waits for the disk off the runtime: while another connection holds
// the write lock, the hub's other work goes on, and the ranges are written only once the trades are.
TEST_F(LoadHistoryTest, TheFlushWaitsForTheDiskOffTheRuntime) {
  auto blocker = store::open_connection(rig.dir().path() / market_store_file).value();
  blocker->exec("BEGIN IMMEDIATE");
  auto loading = net::spawn(rig.executor(), hub().load_history("BTCUSDT", low, high));
  bool other_ran = false;
  auto other = net::spawn(rig.executor(), mark_ran(other_ran));
  ASSERT_TRUE(rig.wait_for([&] { return other_ran; }));
  EXPECT_FALSE(loading.is_finished());
  EXPECT_EQ(stored_ranges(), "");

  blocker->exec("ROLLBACK");
  ASSERT_TRUE(rig.wait_for([&] { return loading.is_finished(); }));
  EXPECT_EQ(stored_ranges(), hist_ranges_json({{high - 10 * minute_ms, high}}));
  const auto stored = hub().store()->load_trades("BTCUSDT", low, high, 0, 100, types::all_mask);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 1U);
}

// A failed fetch answers its error and records nothing.
TEST_F(LoadHistoryTest, AFailedFetchRecordsNothing) {
  binance().answer_trades_between([](bool, std::int64_t, std::int64_t, std::uint32_t)
                                      -> adapters::VenueResult<adapters::TradesPage> {
    return std::unexpected(std::string("HTTP 503 for /fapi/v1/aggTrades: busy"));
  });
  EXPECT_EQ(rig.run(hub().load_history("BTCUSDT", low, high)).error(), "HTTP 503 for /fapi/v1/aggTrades: busy");
  EXPECT_EQ(stored_ranges(), "");
}

}  // namespace
}  // namespace kestrune::hub
