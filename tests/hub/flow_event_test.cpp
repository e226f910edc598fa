/*
 * Checks how pending trades become the flow events sent to viewers: first the pure steps that pick
 * rows and build one payload, then the hub's cycle around them. In the cycle tests a view is set,
 * trades are fed in as live, and one cycle turns what gathered since the last one into events,
 * which the rig records. The hub keeps state between calls, so the order of view, trades and cycle
 * decides what each test sees.
 */
#include "hub/flow_event.hpp"

#include <gtest/gtest.h>

#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "types/json_write.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;
using testing::trade;
using types::VenueId;

types::ViewSub view(std::int64_t tf_min = 1, std::uint32_t mask = types::all_mask, std::string symbol = "BTCUSDT") {
  return types::ViewSub{.symbol = std::move(symbol), .tf_min = tf_min, .group = 1, .mask = mask};
}

// The 400 largest by notional, put back in time order; ties of notional keep arrival order.
TEST(FlowEvent, RowsAreTheLargestInTimeOrder) {
  std::vector<types::Trade> taken;
  for (std::int64_t index = 0; index < 1000; ++index) {
    // Sizes repeat every 500 trades, so half of the 400 largest come from each half; time runs backwards.
    taken.push_back(trade("BTCUSDT", 10000 - index, index, 100, static_cast<double>(index % 500)));
  }
  // Sizes 300 to 499 occur once in each half, 2 x 200 = 400 rows, so the cut falls exactly between
  // sizes 300 and 299.
  const auto rows = flow_rows(taken);
  ASSERT_EQ(rows.size(), 400U);
  for (std::size_t index = 1; index < rows.size(); ++index) {
    EXPECT_LE(rows[index - 1].ts, rows[index].ts);
  }
  EXPECT_TRUE(std::ranges::all_of(rows, [](const types::Trade& row) { return row.sz >= 300; }));

  // Times fall from trade to trade here, so equality also shows that a list of 400 comes back
  // unsorted.
  const auto few = std::vector(taken.begin(), taken.begin() + 400);
  EXPECT_EQ(flow_rows(few), few);  // at most 400: all of them, in arrival order
}

TEST(FlowEvent, PayloadTotalsAndPrimaryPrices) {
  const std::vector<types::Trade> taken{
      trade("BTCUSDT", 1, 1, 100, 2, VenueId::binance, false, 0),
      trade("BTCUSDT", 2, 2, 103, 1, VenueId::binance, false, 1),
      trade("BTCUSDT", 3, 3, 99, 4, VenueId::binance, true, 0),   // Binance spot
      trade("BTCUSDT", 4, 4, 101, 3, VenueId::bybit, false, 1),   // not the primary
  };
  // Totals span all four trades: buy is 2 + 4 = 6, sell is 1 + 3 = 4. Prices and vol (2 + 1 = 3)
  // come from the two Binance perpetual trades alone, so lo is 100 and not the spot trade's 99;
  // the spot size goes to svol. The comparison is on text, so a new field or another key order
  // fails it.
  const auto payload = flow_payload(view(5, 0x3), taken, {}, /*primary=*/0);
  EXPECT_EQ(types::write_json(payload),
            R"({"bars":[],"buy":6.0,"group":1,"mask":3,"n":4,)"
            R"("px":{"bvol":2.0,"hi":103.0,"last":103.0,"lo":100.0,"sbvol":4.0,"svol":4.0,"vol":3.0},"sell":4.0,)"
            R"("symbol":"BTCUSDT","tf_min":5,"trades":[[1,100.0,2.0,1,0,200.0],[2,103.0,1.0,0,0,103.0],)"
            R"([3,99.0,4.0,1,1,396.0],[4,101.0,3.0,0,2,303.0]]})");
  // Without a trade of the primary perpetual market there are no prices.
  const std::vector<types::Trade> spot_only{trade("BTCUSDT", 1, 1, 100, 2, VenueId::binance, true)};
  EXPECT_TRUE(flow_payload(view(), spot_only, {}, 0).at("px").is_null());
}

class FlowCycleTest : public ::testing::Test {
protected:
  FlowCycleTest() {
    rig.start();
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed add
    // is reported but the test body still runs.
    EXPECT_TRUE(rig.run(rig.hub().add_symbol("BTCUSDT")));
  }
  std::vector<boost::json::value> cycle() {
    // Clearing first leaves just this cycle's events in the result.
    rig.events().clear();
    rig.hub().flow_cycle();
    return rig.events().of("flow");
  }
  void live(std::int64_t id, double px = 100, std::int64_t ts_back = 0) {
    rig.hub().ingest_trade(trade("BTCUSDT", rig.now_ms() - ts_back, id, px), /*live=*/true);
  }

  HubRig rig{testing::silent_streams()};
};

TEST_F(FlowCycleTest, IdenticalViewsShareOneEventDifferentMasksGetOneEach) {
  auto& hub = rig.hub();
  ASSERT_TRUE(hub.set_view("desktop", view()));
  ASSERT_TRUE(hub.set_view("phone", view()));
  live(1);
  EXPECT_EQ(cycle().size(), 1U);

  ASSERT_TRUE(hub.set_view("phone", view(1, types::perp_mask)));
  live(2);
  const auto events = cycle();
  ASSERT_EQ(events.size(), 2U);
  // The same trades and totals whatever the mask.
  EXPECT_EQ(events[0].at("trades"), events[1].at("trades"));
  EXPECT_EQ(events[0].at("n"), events[1].at("n"));
  EXPECT_NE(events[0].at("mask"), events[1].at("mask"));
}

TEST_F(FlowCycleTest, EachTradeIsSentOnceAndQuietCyclesSendNothing) {
  ASSERT_TRUE(rig.hub().set_view("desktop", view()));
  EXPECT_TRUE(cycle().empty());
  live(1);
  live(2);
  auto events = cycle();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].at("n").as_uint64(), 2U);
  EXPECT_TRUE(cycle().empty());
  live(3);
  events = cycle();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].at("trades").as_array().size(), 1U);
}

TEST_F(FlowCycleTest, AThousandPendingTradesSendTheirCountAndTheLargest) {
  ASSERT_TRUE(rig.hub().set_view("desktop", view()));
  for (std::int64_t id = 1; id <= 1000; ++id) {
    // Price rises with the id at an equal size, so the 400 largest are ids 601 to 1000. Id 1 is
    // 999 ms old and id 1000 is new, so time order is id order too.
    live(id, static_cast<double>(id), /*ts_back=*/1000 - id);
  }
  const auto events = cycle();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].at("n").as_uint64(), 1000U);
  const auto& rows = events[0].at("trades").as_array();
  ASSERT_EQ(rows.size(), 400U);
  EXPECT_EQ(rows.front().as_array()[1].as_double(), 601.0);
  EXPECT_EQ(rows.back().as_array()[1].as_double(), 1000.0);
}

// Without any view no trade is gathered, but the symbol is still marked as touched.
TEST_F(FlowCycleTest, WithoutAViewNothingIsGathered) {
  live(1);
  // The view must come after the trade: set earlier, it would have the trade gathered and n would
  // be 1.
  ASSERT_TRUE(rig.hub().set_view("desktop", view()));
  const auto events = cycle();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].at("n").as_uint64(), 0U);
}

TEST_F(FlowCycleTest, ViewsOutsideTheTimeframeRangeAreRefused) {
  // 0 is one below the smallest timeframe and 2102401 one above the largest, which is accepted at
  // the end.
  for (const std::int64_t tf : {0, -5, 2102401}) {
    const auto refused = rig.hub().set_view("desktop", view(tf));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), fmt::format("invalid timeframe {} (expected 1 to 2102400 minutes)", tf));
  }
  EXPECT_TRUE(rig.hub().views().snapshot().empty());
  EXPECT_TRUE(rig.hub().set_view("desktop", view(2102400)));
}

struct AlignCase {
  std::string_view name;
  std::int64_t tf_min;
  std::int64_t bar_open;  // the current bar's open at the rig's start (Wednesday 2023-11-15 22:14 UTC)
};

// The previous and current bars of the view, aligned like every chart bar.
TEST_F(FlowCycleTest, BarsAlignWeeklyAndThreeDayViews) {
  const AlignCase cases[] = {
      {"one_minute", 1, testing::start_ms},
      {"weekly_from_monday", 10080, 1'699'833'600'000},             // Monday 2023-11-13 00:00 UTC
      {"three_days_from_jan_second", 4320, 1'699'920'000'000},      // 1970-01-02 + 6558 three-day steps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rig.hub().set_view("desktop", view(c.tf_min)));
    // The timeframe doubles as the trade id, which gives each pass on the shared rig an id of its
    // own.
    live(static_cast<std::int64_t>(c.tf_min));
    const auto events = cycle();
    ASSERT_EQ(events.size(), 1U);
    const auto& bars = events[0].at("bars").as_array();
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back().at("t").as_int64(), c.bar_open);
  }
}

}  // namespace
}  // namespace kestrune::hub
