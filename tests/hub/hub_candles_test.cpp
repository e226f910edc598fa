#include <limits>

#include <gtest/gtest.h>

#include "aggregate/flow_state.hpp"
#include "hub/candle_interval.hpp"
#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "types/time_units.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;
using types::VenueId;

using types::minute_ms;
constexpr std::int64_t perp_page = 1500 * minute_ms;
// A whole hour: the end of every fill below.
constexpr std::int64_t fill_to = 1'700'085'600'000;

// A venue's kline page: one candle at each bar open in [start, end] (bars aligned like the charts').
fakes::MarketVenue::KlinesAnswer every_bar(std::int64_t bar_ms, double volume = 2) {
  return [bar_ms, volume](const std::string&, std::int64_t start, std::int64_t end) {
    std::vector<types::LiveCandle> page;
    auto t = aggregate::bucket_start(start, bar_ms);
    if (t < start) {
      t += bar_ms;
    }
    for (; t <= end; t += bar_ms) {
      page.push_back({.t = t, .o = 1, .h = 2, .l = 0.5, .c = 1.5, .v = volume, .tb = volume / 2});
    }
    return page;
  };
}

std::string klines_call(std::int64_t start, std::int64_t end, std::string_view what = "klines") {
  return fmt::format("{} BTCUSDT 1m {} {}", what, start, end);
}

class CandleFillTest : public ::testing::Test {
protected:
  void SetUp() override { rig.start(); }
  Hub& hub() { return rig.hub(); }
  fakes::MarketVenue& binance() { return rig.venue(VenueId::binance); }
  store::Store& store() { return *hub().store(); }
  std::expected<void, std::string> fill(std::int64_t from, std::int64_t to, bool spot = false,
                                        std::int64_t bar = minute_ms) {
    return rig.run(hub().fill_candles(VenueId::binance, spot, "BTCUSDT", "1m", bar, from, to));
  }
  std::size_t requests() { return binance().count_calls("klines") + binance().count_calls("spot_klines"); }

  HubRig rig{testing::silent_streams()};
};

// A covered range, and a range that is empty or reversed, cost no request.
TEST_F(CandleFillTest, NothingToFetchMakesNoRequest) {
  binance().answer_klines(every_bar(minute_ms));
  store().add_candle_range("binance:BTCUSDT", "1m", fill_to - 3 * perp_page, fill_to);
  EXPECT_TRUE(fill(fill_to - 2 * perp_page, fill_to));
  EXPECT_TRUE(fill(fill_to, fill_to));
  EXPECT_TRUE(fill(fill_to + 5, fill_to));
  EXPECT_EQ(requests(), 0U);
  EXPECT_EQ(fill(fill_to, fill_to + 1, false, 0).error(), "invalid candle length 0 ms (expected above 0)");
  EXPECT_EQ(fill(fill_to, fill_to + 1, false, -60000).error(), "invalid candle length -60000 ms (expected above 0)");
  EXPECT_EQ(requests(), 0U);
}

// Perpetual pages hold 1500 candles, spot pages 1000; each page is stored and recorded as covered.
TEST_F(CandleFillTest, PagesBackFromTheEndAndRecordsEachPage) {
  binance().answer_klines(every_bar(minute_ms));
  binance().answer_spot_klines(every_bar(minute_ms));
  ASSERT_TRUE(fill(fill_to - 2 * perp_page, fill_to));
  EXPECT_EQ(binance().rest_calls(), (std::vector<std::string>{
                                        klines_call(fill_to - 90000000, fill_to - 1),
                                        klines_call(fill_to - 180000000, fill_to - 90000000 - 1),
                                    }));
  EXPECT_TRUE(store().has_candle_range("binance:BTCUSDT", "1m", fill_to - 2 * perp_page, fill_to));
  EXPECT_EQ(store().load_candles("binance:BTCUSDT", "1m", fill_to - 2 * perp_page, fill_to).size(), 3000U);
  EXPECT_FALSE(store().listing_start("binance:BTCUSDT", "1m"));

  ASSERT_TRUE(fill(fill_to - 60000000, fill_to, /*spot=*/true));
  EXPECT_EQ(binance().rest_calls().back(), klines_call(fill_to - 60000000, fill_to - 1, "spot_klines"));
  EXPECT_TRUE(store().has_candle_range("binance-spot:BTCUSDT", "1m", fill_to - 60000000, fill_to));
}

// A stretch covered in the middle is skipped: the pages after it and before it are fetched.
TEST_F(CandleFillTest, SkipsACoveredMiddle) {
  binance().answer_klines(every_bar(minute_ms));
  store().add_candle_range("binance:BTCUSDT", "1m", fill_to - 2 * perp_page, fill_to - perp_page);
  ASSERT_TRUE(fill(fill_to - 3 * perp_page, fill_to));
  EXPECT_EQ(binance().rest_calls(), (std::vector<std::string>{
                                        klines_call(fill_to - perp_page, fill_to - 1),
                                        klines_call(fill_to - 3 * perp_page, fill_to - 2 * perp_page - 1),
                                    }));
  EXPECT_TRUE(store().has_candle_range("binance:BTCUSDT", "1m", fill_to - 3 * perp_page, fill_to));
}

struct ListingCase {
  std::string_view name;
  std::int64_t first_bar_late;  // bars between the page start and its first candle
  bool listing;
  std::size_t requests;
};

const ListingCase listing_cases[] = {
    {"three_bars_late_is_the_listing", 3, true, 1},
    {"exactly_two_bars_late_is_not", 2, false, 2},
};

// Where the venue's history starts inside a page, its first candle is the listing start and the fill stops.
TEST_F(CandleFillTest, AFirstCandleMoreThanTwoBarsLateIsTheListing) {
  for (const auto& c : listing_cases) {
    SCOPED_TRACE(c.name);
    const std::string symbol(c.name.substr(0, 5) == "three" ? "AAAUSDT" : "BBBUSDT");
    const std::int64_t listed = fill_to - perp_page + c.first_bar_late * minute_ms;
    const auto calls_before = binance().rest_calls().size();
    binance().answer_klines([listed](const std::string& interval, std::int64_t start, std::int64_t end) {
      return every_bar(minute_ms)(interval, std::max(start, listed), end);
    });
    ASSERT_TRUE(rig.run(hub().fill_candles(VenueId::binance, false, symbol, "1m", minute_ms, fill_to - 2 * perp_page,
                                           fill_to)));
    EXPECT_EQ(binance().rest_calls().size() - calls_before, c.requests);
    const auto listing = store().listing_start("binance:" + symbol, "1m");
    if (c.listing) {
      EXPECT_EQ(listing, listed);
    } else {
      // The next page came back empty: the listing is where that page ended.
      EXPECT_EQ(listing, fill_to - perp_page);
    }
    EXPECT_TRUE(store().has_candle_range("binance:" + symbol, "1m", fill_to - perp_page, fill_to));
  }
}

// An empty page ends the fill; it sets the listing start only when none is stored.
TEST_F(CandleFillTest, AnEmptyPageSetsTheListingOnlyWhenNoneIsStored) {
  ASSERT_TRUE(fill(fill_to - 2 * perp_page, fill_to));
  EXPECT_EQ(requests(), 1U);
  EXPECT_EQ(store().listing_start("binance:BTCUSDT", "1m"), fill_to);
  EXPECT_TRUE(store().has_candle_range("binance:BTCUSDT", "1m", fill_to - perp_page, fill_to));

  store().set_listing_start("binance:BTCUSDT", "1m", 12345);
  ASSERT_TRUE(fill(fill_to, fill_to + perp_page));
  EXPECT_EQ(requests(), 2U);
  EXPECT_EQ(store().listing_start("binance:BTCUSDT", "1m"), 12345);
}

// A failed page ends the fill with its error; the pages before it stay stored and covered.
TEST_F(CandleFillTest, AFailedPageEndsTheFillAndKeepsEarlierPages) {
  binance().answer_klines([](const std::string& interval, std::int64_t start, std::int64_t end)
                              -> adapters::VenueResult<std::vector<types::LiveCandle>> {
    if (end < fill_to - perp_page) {
      return std::unexpected(std::string("HTTP 500 for /fapi/v1/klines: oops"));
    }
    return every_bar(minute_ms)(interval, start, end);
  });
  EXPECT_EQ(fill(fill_to - 3 * perp_page, fill_to).error(), "HTTP 500 for /fapi/v1/klines: oops");
  EXPECT_EQ(requests(), 2U);
  EXPECT_TRUE(store().has_candle_range("binance:BTCUSDT", "1m", fill_to - perp_page, fill_to));
  EXPECT_FALSE(store().has_candle_range("binance:BTCUSDT", "1m", fill_to - 2 * perp_page, fill_to));
}

}  // namespace
}  // namespace kestrune::hub

namespace kestrune::hub {
namespace {

class CandlesTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto options = rig.options();
    options.limiter.time = std::make_shared<testing::RigLimiterTime>(rig.wall());
    rig.start(options);
  }
  Hub& hub() { return rig.hub(); }
  fakes::MarketVenue& binance() { return rig.venue(VenueId::binance); }
  boost::json::object candles(std::int64_t tf_min, std::optional<std::int64_t> before = std::nullopt) {
    auto answer = rig.run(hub().candles("BTCUSDT", tf_min, before));
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer ? answer->as_object() : boost::json::object{};
  }
  static std::vector<std::int64_t> times(const boost::json::object& reply) {
    std::vector<std::int64_t> out;
    for (const auto& candle : reply.at("candles").as_array()) {
      out.push_back(candle.at("t").as_int64());
    }
    return out;
  }

  HubRig rig{testing::silent_streams()};
};

struct WindowCase {
  std::int64_t tf_min;
  std::int64_t base_ms;
  std::size_t bars;
};

const WindowCase window_cases[] = {
    {1, minute_ms, 1500},
    {7, minute_ms, 214},          // 1500 / 7 bars of one-minute candles
    {90, 30 * minute_ms, 500},    // base 30m: 1500 / 3
    {240, 240 * minute_ms, 1500},
};

// The window holds at most 1500 base candles and ends with the open bar; every bar is resampled from them.
TEST_F(CandlesTest, TheWindowFollowsTheBaseInterval) {
  for (const auto& c : window_cases) {
    SCOPED_TRACE(c.tf_min);
    binance().answer_klines(every_bar(c.base_ms));
    const auto reply = candles(c.tf_min);
    const std::int64_t tf = c.tf_min * minute_ms;
    const auto end = aggregate::bucket_start(rig.now_ms(), tf) + tf;
    const auto got = times(reply);
    ASSERT_EQ(got.size(), c.bars);
    EXPECT_EQ(got.front(), end - tf * static_cast<std::int64_t>(c.bars));
    EXPECT_EQ(got.back(), end - tf);
    EXPECT_EQ(reply.at("source").as_string(), "binance");
    EXPECT_FALSE(reply.at("partial").as_bool());
    EXPECT_FALSE(reply.at("reached_start").as_bool());
  }
}

// The one-week chart reads week candles, opening on Mondays; two weeks read days.
TEST_F(CandlesTest, WeeksOpenOnMondayAndLongerWeeksReadDays) {
  binance().answer_klines(every_bar(10080 * minute_ms));
  const auto reply = candles(10080);
  const auto got = times(reply);
  ASSERT_FALSE(got.empty());
  for (const auto t : got) {
    EXPECT_EQ((t / 86400000 + 4) % 7, 1) << t;  // 1970-01-01 was a Thursday
    EXPECT_EQ(t % 86400000, 0);
  }
  EXPECT_NE(binance().rest_calls().front().find(" 1w "), std::string::npos);
  candles(20160);
  EXPECT_NE(binance().rest_calls().back().find(" 1d "), std::string::npos);
}

// Perpetual candles carry the spot market's volumes of the same open time; the reply says what it fetched.
TEST_F(CandlesTest, MergesSpotVolumesAndCountsFetchedPages) {
  binance().answer_klines(every_bar(5 * minute_ms, 2));
  binance().answer_spot_klines(every_bar(5 * minute_ms, 6));
  const auto first = candles(5);
  // One perpetual page, two spot pages (1000 a page), and the live tail.
  EXPECT_EQ(first.at("fetched_ranges").as_uint64(), 3U);
  EXPECT_FALSE(first.at("cached").as_bool());
  const auto& bars = first.at("candles").as_array();
  ASSERT_EQ(bars.size(), 1500U);
  EXPECT_EQ(bars[0].at("v").as_double(), 2);
  EXPECT_EQ(bars[0].at("sv").as_double(), 6);
  EXPECT_EQ(bars[0].at("stb").as_double(), 3);
  // The open candle comes from the venue's tail: the spot store holds only closed ones.
  EXPECT_EQ(bars[1499].at("sv").as_double(), 0);

  const auto again = candles(5);
  EXPECT_EQ(again.at("fetched_ranges").as_uint64(), 0U);
  EXPECT_TRUE(again.at("cached").as_bool());
}

// The open base candle and the two before it come from the venue on every live call and replace stored ones.
TEST_F(CandlesTest, TheLiveTailReplacesStoredCandles) {
  const auto bucket_now = aggregate::bucket_start(rig.now_ms(), minute_ms);
  binance().answer_klines(every_bar(minute_ms, 2));
  candles(1);
  binance().answer_klines(every_bar(minute_ms, 9));
  const auto reply = candles(1);
  EXPECT_EQ(binance().rest_calls().back(), klines_call(bucket_now - 2 * minute_ms, rig.now_ms()));
  const auto& bars = reply.at("candles").as_array();
  ASSERT_EQ(bars.size(), 1500U);
  EXPECT_EQ(bars[1499].at("v").as_double(), 9);
  EXPECT_EQ(bars[1497].at("v").as_double(), 9);
  EXPECT_EQ(bars[1496].at("v").as_double(), 2);
}

// With `before` the window ends there: no budget check, no live tail.
TEST_F(CandlesTest, BeforeEndsTheWindowWithoutTheLiveTail) {
  binance().answer_klines(every_bar(minute_ms));
  const std::int64_t before = aggregate::bucket_start(rig.now_ms(), minute_ms) - 600 * minute_ms;
  const auto reply = candles(1, before);
  const auto got = times(reply);
  ASSERT_EQ(got.size(), 1500U);
  EXPECT_EQ(got.back(), before - minute_ms);
  for (const auto& call : binance().rest_calls()) {
    EXPECT_EQ(call.find(fmt::format(" {}", rig.now_ms())), std::string::npos) << call;
  }
}

// Bars reaching before the window stay only once the window reaches the listing.
TEST_F(CandlesTest, AListedSymbolReachesItsStart) {
  const std::int64_t tf = 7 * minute_ms;
  // An end three minutes into a bar: the window's first candle lies in a bar that opens before the window.
  const auto before = aggregate::bucket_start(rig.now_ms(), tf) - 10 * tf + 3 * minute_ms;
  const auto start = before - 214 * tf;
  binance().answer_klines(every_bar(minute_ms));
  hub().store()->set_listing_start("binance:BTCUSDT", "1m", start - 2 * minute_ms);
  auto reply = candles(7, before);
  EXPECT_FALSE(reply.at("reached_start").as_bool());
  EXPECT_EQ(times(reply).front(), start + 4 * minute_ms);
  hub().store()->set_listing_start("binance:BTCUSDT", "1m", start - minute_ms);
  reply = candles(7, before);
  EXPECT_TRUE(reply.at("reached_start").as_bool());
  EXPECT_EQ(times(reply).front(), start - 3 * minute_ms);
}

struct BudgetCase {
  std::string symbol;
  std::int64_t paused_ms;
  bool partial;
};

// A venue out of budget for more than 1500 ms answers the stored candles at once and refills behind.
TEST_F(CandlesTest, AnExhaustedBudgetAnswersStoredCandlesFirst) {
  binance().answer_klines(every_bar(5 * minute_ms));
  for (const auto& c : {BudgetCase{"AAAUSDT", 1501, true}, BudgetCase{"BBBUSDT", 1500, false}}) {
    SCOPED_TRACE(c.paused_ms);
    const auto start = aggregate::bucket_start(rig.now_ms(), 5 * minute_ms) - 1000 * 5 * minute_ms;
    hub().store()->save_candles("binance:" + c.symbol, "5m",
                                std::vector<types::LiveCandle>{{.t = start, .o = 1, .h = 1, .l = 1, .c = 1, .v = 1}});
    hub().limiter()->bucket(VenueId::binance)->pause(c.paused_ms, /*banned=*/false);
    rig.events().clear();
    const auto calls_before = binance().count_calls("klines");
    auto answer = rig.run(hub().candles(c.symbol, 5, std::nullopt));
    ASSERT_TRUE(answer) << answer.error();
    const auto& reply = answer->as_object();
    EXPECT_EQ(reply.at("partial").as_bool(), c.partial);
    if (c.partial) {
      EXPECT_TRUE(reply.at("cached").as_bool());
      EXPECT_EQ(reply.at("fetched_ranges").as_uint64(), 0U);
      EXPECT_EQ(times(reply), (std::vector<std::int64_t>{start}));
      ASSERT_TRUE(rig.run_until([&] { return !rig.events().of("candles-filled").empty(); }, 5s));
      EXPECT_EQ(rig.events().of("candles-filled").front(),
                (boost::json::value(boost::json::object{{"symbol", "AAAUSDT"}, {"tfMin", 5}})));
      EXPECT_GT(binance().count_calls("klines"), calls_before);
      EXPECT_TRUE(hub().store()->has_candle_range("binance:AAAUSDT", "5m", start,
                                                  aggregate::bucket_start(rig.now_ms(), 5 * minute_ms)));
    } else {
      EXPECT_FALSE(reply.at("cached").as_bool());
      EXPECT_EQ(times(reply).size(), 1500U);
      EXPECT_TRUE(rig.events().of("candles-filled").empty());
    }
    rig.advance(2s, 10ms);
  }
}

// Runs the candles call on virtual time alone, so a venue that takes seconds costs the test none.
boost::asio::awaitable<void> candles_into(std::shared_ptr<Hub> hub, std::string symbol, std::int64_t tf_min,
                                          std::optional<std::expected<boost::json::value, std::string>>* out) {
  *out = co_await hub->candles(std::move(symbol), tf_min, std::nullopt);
}

struct SlowAnswer {
  std::optional<std::expected<boost::json::value, std::string>> answer;
  std::int64_t took_ms = 0;
};

// A fill that has not answered within 1500 ms, or that failed, answers what the store holds with "partial"
// set; a slow fill goes on behind and is announced when it ends. With nothing stored the call waits for the
// fill, and a failure is its error.
class SlowVenueTest : public CandlesTest {
protected:
  SlowAnswer call(const std::string& symbol, std::int64_t tf_min = 5) {
    SlowAnswer slow;
    const auto started = rig.now_ms();
    net::spawn(rig.executor(), candles_into(rig.hub_handle(), symbol, tf_min, &slow.answer));
    EXPECT_TRUE(rig.run_until([&] { return slow.answer.has_value(); }, 120s));
    slow.took_ms = rig.now_ms() - started;
    return slow;
  }
  // One closed candle in the symbol's window.
  std::int64_t store_one(const std::string& symbol) {
    const auto start = aggregate::bucket_start(rig.now_ms(), 5 * minute_ms) - 1000 * 5 * minute_ms;
    hub().store()->save_candles("binance:" + symbol, "5m",
                                std::vector<types::LiveCandle>{{.t = start, .o = 1, .h = 1, .l = 1, .c = 1, .v = 1}});
    return start;
  }
  bool filled_announced() { return !rig.events().of("candles-filled").empty(); }
};

TEST_F(SlowVenueTest, ASlowFillAnswersTheStoredCandlesAndRefillsBehind) {
  binance().answer_klines(every_bar(5 * minute_ms));
  binance().delay_klines(20s);
  const auto start = store_one("AAAUSDT");
  const auto slow = call("AAAUSDT");
  ASSERT_TRUE(slow.answer && *slow.answer) << slow.answer->error();
  EXPECT_GE(slow.took_ms, 1500);
  EXPECT_LT(slow.took_ms, 1600);
  const auto& reply = (*slow.answer)->as_object();
  EXPECT_TRUE(reply.at("partial").as_bool());
  EXPECT_TRUE(reply.at("cached").as_bool());
  EXPECT_EQ(reply.at("fetched_ranges").as_uint64(), 0U);
  EXPECT_EQ(times(reply), (std::vector<std::int64_t>{start}));
  // No live tail: the venue is not asked again while its fill hangs.
  EXPECT_EQ(binance().count_calls("klines"), 1U);
  EXPECT_FALSE(filled_announced());

  ASSERT_TRUE(rig.run_until([&] { return filled_announced(); }, 30s));
  EXPECT_EQ(rig.events().of("candles-filled"),
            (std::vector{boost::json::value(boost::json::object{{"symbol", "AAAUSDT"}, {"tfMin", 5}})}));
  EXPECT_TRUE(hub().store()->has_candle_range("binance:AAAUSDT", "5m", start,
                                              aggregate::bucket_start(rig.now_ms(), 5 * minute_ms)));
}

struct StoredIntervalCase {
  std::string symbol;
  bool base_stored;
  bool minutes_stored;
  std::vector<double> volumes;  // of the answered bars, oldest first
};

// A timeframe whose base interval the store lacks answers a slow fill with its one-minute candles folded into
// bars; the base interval's own candles come first when the store has them.
TEST_F(SlowVenueTest, ASlowFillFoldsTheStoredMinutesWhenTheBaseIntervalIsNotStored) {
  constexpr std::int64_t quarter = 15 * minute_ms;
  binance().answer_klines(every_bar(quarter));
  binance().delay_klines(20s);
  const StoredIntervalCase cases[] = {
      {"AAAUSDT", false, true, {15, 15}},
      {"BBBUSDT", true, true, {100}},
      {"CCCUSDT", true, false, {100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    const auto first = aggregate::bucket_start(rig.now_ms(), quarter) - 2 * quarter;
    const auto key = "binance:" + c.symbol;
    if (c.minutes_stored) {
      std::vector<types::LiveCandle> minutes;
      for (std::int64_t t = first; t < first + 2 * quarter; t += minute_ms) {
        minutes.push_back({.t = t, .o = 1, .h = 2, .l = 1, .c = 2, .v = 1});
      }
      hub().store()->save_candles(key, "1m", minutes);
    }
    if (c.base_stored) {
      hub().store()->save_candles(key, "15m",
                                  std::vector<types::LiveCandle>{{.t = first, .o = 1, .h = 2, .l = 1, .c = 2, .v = 100}});
    }
    const auto slow = call(c.symbol, 15);
    ASSERT_TRUE(slow.answer && *slow.answer) << slow.answer->error();
    EXPECT_LT(slow.took_ms, 1600);
    const auto& reply = (*slow.answer)->as_object();
    EXPECT_TRUE(reply.at("partial").as_bool());
    std::vector<double> volumes;
    for (const auto& bar : reply.at("candles").as_array()) {
      volumes.push_back(bar.at("v").to_number<double>());
    }
    EXPECT_EQ(volumes, c.volumes);
    EXPECT_EQ(times(reply).front(), first);
  }
}

TEST_F(SlowVenueTest, AFailedFillAnswersTheStoredCandlesAndEndsThere) {
  binance().answer_klines([](const std::string&, std::int64_t, std::int64_t) -> adapters::VenueResult<std::vector<types::LiveCandle>> {
    return std::unexpected(std::string("Connection timed out after 15000 milliseconds"));
  });
  const auto start = store_one("AAAUSDT");
  const auto slow = call("AAAUSDT");
  ASSERT_TRUE(slow.answer && *slow.answer) << slow.answer->error();
  EXPECT_LT(slow.took_ms, 100);
  EXPECT_TRUE((*slow.answer)->at("partial").as_bool());
  EXPECT_EQ(times((*slow.answer)->as_object()), (std::vector<std::int64_t>{start}));
  // Nothing runs behind a failed fill: asked at once again, it would only fail again.
  rig.advance(10s, 10ms);
  EXPECT_FALSE(filled_announced());
  EXPECT_EQ(binance().count_calls("klines"), 1U);

  // An empty store window still gets the error.
  const auto empty = call("BBBUSDT");
  ASSERT_TRUE(empty.answer);
  ASSERT_FALSE(*empty.answer);
  EXPECT_EQ(empty.answer->error(), "Connection timed out after 15000 milliseconds");
}

TEST_F(SlowVenueTest, WithNothingStoredTheCallWaitsForTheFill) {
  // Only the fill's page is slow: its answer takes the delay off for the live tail after it.
  const auto bars = every_bar(5 * minute_ms);
  binance().answer_klines([this, bars](const std::string& interval, std::int64_t start, std::int64_t end) {
    binance().delay_klines(net::Duration{});
    return bars(interval, start, end);
  });
  binance().delay_klines(5s);
  const auto slow = call("AAAUSDT");
  ASSERT_TRUE(slow.answer && *slow.answer) << slow.answer->error();
  EXPECT_GE(slow.took_ms, 5000);
  EXPECT_LT(slow.took_ms, 5100);
  // The fill took longer than the answer limit; the tail after it still brings the open bar.
  EXPECT_EQ(binance().count_calls("klines"), 2U);
  EXPECT_FALSE((*slow.answer)->at("partial").as_bool());
  EXPECT_FALSE((*slow.answer)->at("cached").as_bool());
  const auto got = times((*slow.answer)->as_object());
  ASSERT_EQ(got.size(), 1500U);
  EXPECT_EQ(got.back(), aggregate::bucket_start(rig.now_ms() - slow.took_ms, 5 * minute_ms));
  rig.advance(10s, 10ms);
  EXPECT_FALSE(filled_announced());
}

// A call aborted while it waits hands its fill to the hub's tasks, so the hub's stop ends the fill too: it
// neither stores its page nor outlives the hub's stop.
TEST_F(SlowVenueTest, TheFillOfAnAbortedCallEndsWithTheHubsStop) {
  binance().answer_klines(every_bar(5 * minute_ms));
  binance().delay_klines(20s);
  std::optional<std::expected<boost::json::value, std::string>> answer;
  const auto call = net::spawn(rig.executor(), candles_into(rig.hub_handle(), "AAAUSDT", 5, &answer));
  ASSERT_TRUE(rig.run_until([&] { return binance().count_calls("klines") == 1; }, 10s));
  call.abort();
  ASSERT_TRUE(rig.run_until([&] { return call.is_finished(); }, 1s));
  const auto store = hub().store();
  rig.stop();
  rig.advance(30s, 10ms);
  EXPECT_FALSE(answer.has_value());
  EXPECT_TRUE(store->load_candles("binance:AAAUSDT", "5m", 0, std::numeric_limits<std::int64_t>::max()).empty());
}

// A stored window needs no fill; a tail that has not answered within 1500 ms is left out like a failed one.
TEST_F(SlowVenueTest, ALateTailIsLeftOut) {
  binance().answer_klines(every_bar(5 * minute_ms, 2));
  ASSERT_EQ(times((*call("AAAUSDT").answer)->as_object()).size(), 1500U);
  binance().answer_klines(every_bar(5 * minute_ms, 9));
  binance().delay_klines(20s);
  const auto slow = call("AAAUSDT");
  ASSERT_TRUE(slow.answer && *slow.answer) << slow.answer->error();
  EXPECT_GE(slow.took_ms, 1500);
  EXPECT_LT(slow.took_ms, 1600);
  const auto& bars = (*slow.answer)->at("candles").as_array();
  EXPECT_FALSE((*slow.answer)->at("partial").as_bool());
  ASSERT_EQ(bars.size(), 1499U);
  EXPECT_EQ(bars.back().at("v").as_double(), 2);
}

struct FailureCase {
  std::string_view name;
  bool perp_fails;
  bool spot_fails;
  bool tail_fails;
};

const FailureCase failure_cases[] = {
    {"perp_fill_fails_the_call", true, false, false},
    {"spot_fill_is_ignored", false, true, false},
    {"tail_is_ignored", false, false, true},
};

TEST_F(CandlesTest, OnlyAPerpetualFillFailureFailsTheCall) {
  for (const auto& c : failure_cases) {
    SCOPED_TRACE(c.name);
    const auto symbol = fmt::format("X{}USDT", c.name.size());
    const auto tail_from = aggregate::bucket_start(rig.now_ms(), minute_ms) - 2 * minute_ms;
    binance().answer_klines([c, tail_from](const std::string& interval, std::int64_t start, std::int64_t end)
                                -> adapters::VenueResult<std::vector<types::LiveCandle>> {
      const bool tail = start == tail_from;
      if ((tail && c.tail_fails) || (!tail && c.perp_fails)) {
        return std::unexpected(std::string("rate limited (429)"));
      }
      return every_bar(minute_ms)(interval, start, end);
    });
    binance().answer_spot_klines([c](const std::string& interval, std::int64_t start, std::int64_t end)
                                     -> adapters::VenueResult<std::vector<types::LiveCandle>> {
      if (c.spot_fails) {
        return std::unexpected(std::string("rate limited (429)"));
      }
      return every_bar(minute_ms)(interval, start, end);
    });
    auto answer = rig.run(hub().candles(symbol, 1, std::nullopt));
    if (c.perp_fails) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "rate limited (429)");
      continue;
    }
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->at("candles").as_array().size(), c.tail_fails ? 1499U : 1500U);
  }
}

TEST_F(CandlesTest, RefusesBadSymbolsAndTimeframesBeforeAnyRequest) {
  EXPECT_EQ(rig.run(hub().candles("btc/usdt", 5, std::nullopt)).error(), "invalid symbol");
  EXPECT_EQ(rig.run(hub().candles("", 5, std::nullopt)).error(), "invalid symbol");
  EXPECT_EQ(rig.run(hub().candles("BTCUSDT", 0, std::nullopt)).error(),
            "invalid timeframe 0 (expected 1 to 2102400 minutes)");
  EXPECT_TRUE(binance().rest_calls().empty());
}

}  // namespace
}  // namespace kestrune::hub
