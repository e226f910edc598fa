/*
 * Checks the view of one coin's unlocks: up to six rows each way, the value of past unlocks on
 * their day, and the price paths around them. The first test covers price_path_points alone. The
 * others build a calendar in an Unlocks object, serve candles from a fake Binance, run the view on
 * the rig and count the requests it sent. Days are counted from today_, the start of the rig's
 * current day.
 */
#include "unlocks/coin_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/binance_unlock_fake.hpp"
#include "feeds/feed_rig.hpp"
#include "types/json_write.hpp"
#include "unlocks/unlock_views.hpp"

namespace kestrune::unlocks {
namespace {

using adapters::DayCandle;

TEST(PricePath, Points) {
  // An arbitrary whole day, so the candle times in the rows are easy to place around it.
  constexpr std::int64_t day = 100 * day_ms;
  struct Case {
    std::string_view name;
    std::vector<DayCandle> rows;
    std::string_view want;
  };
  // Each value is the change in percent from the first open, rounded to two places: 1.23456 after
  // an open of 1 gives 23.46. The first open is the divisor, so 0 or less gives no points at all,
  // while an infinite close only makes its own point null.
  const Case cases[] = {
      {"no rows", {}, "[]"},
      {"a first open of 0", {{day, 0, 1}, {day + day_ms, 1, 2}}, "[]"},
      {"a negative first open", {{day, -1, 1}}, "[]"},
      // The first open sits at the start of its day, each close at the end of its own.
      {"around the day", {{day - 2 * day_ms, 1, 1.23456}, {day - day_ms, 1, 0.987654}, {day, 2, 0.9}},
       "[[-2,0.0],[-1,23.46],[0,-1.23],[1,-10.0]]"},
      {"a close that is no number", {{day, 1, std::numeric_limits<double>::infinity()}}, "[[0,0.0],[1,null]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(types::write_json(price_path_points(c.rows, day)), c.want);
  }
}

// The view against Binance's klines on the fake, with the calendar given and the clock of the rig.
class CoinView : public ::testing::Test {
protected:
  // Members are set up in the order of their declaration, so the fake is attached to the rig
  // before feeds_.start() runs, and today_ can use the started rig's clock.
  CoinView() : hub_(feeds_.start()), today_(day_start(feeds_.rig().now_ms())) {}
  ~CoinView() override { feeds_.rig().stop(); }

  std::int64_t now() { return feeds_.rig().now_ms(); }
  // Daily candles of the symbol from `from` days before today to today, opening at 1 and closing at 1.1.
  void daily(const std::string& symbol, int from, std::string open = "1") {
    std::vector<fakes::FakeCandle> rows;
    for (int back = from; back >= 0; --back) {
      // The given open goes to the oldest candle alone, which is the one a path starting there
      // would measure against.
      rows.push_back({today_ - back * day_ms, back == from ? open : "1", "1.1"});
    }
    binance_.candles(symbol, "1d", std::move(rows));
  }
  // The braces are evaluated from left to right, so the id and the name are built before slug and
  // coin are moved away. Moving either earlier would leave them empty.
  Event unlock(std::string slug, std::int64_t ts, std::string coin = "ARB", double price = 0) {
    return Event{.id = fmt::format("{}:{}", slug, ts), .ts = ts, .name = coin + " project", .coin = std::move(coin),
                 .slug = std::move(slug), .tokens = 10, .price = price, .circ = 100,
                 .allocs = {{"Team", "insiders", 10}}};
  }
  std::expected<boost::json::object, std::string> view(Unlocks& unlocks, const std::string& slug,
                                                       PriceMap prices = {{"ARBUSDT", 1.0}}) {
    // Runs the coroutine to its end on the rig, so the requests it made can be counted as soon as
    // this returns.
    return feeds_.rig().run(coin_unlock_view(*hub_.limiter(), unlocks, std::move(prices), now(), slug));
  }
  // Counts from the start of the test, so a test that opens several views has to compare with an
  // earlier count.
  std::size_t klines() { return binance_.targets("/fapi/v1/klines").size(); }

  feeds::testing::FeedRig feeds_;
  fakes::BinanceUnlockFake binance_{feeds_.fake()};
  hub::Hub& hub_;
  std::int64_t today_;
};

TEST_F(CoinView, AnUnknownSlugHasNoUnlocks) {
  Unlocks unlocks({unlock("arbitrum", now())}, now(), {}, {});
  const auto got = view(unlocks, "optimism");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "no unlocks on record for this coin");
  // The slug is looked up before anything is requested.
  EXPECT_EQ(binance_.total(), 0U);
}

TEST_F(CoinView, SixRowsEachWayFourPathsAndEndedWindowsKept) {
  daily("ARBUSDT", 400);
  std::vector<Event> events;
  // Index 0 is 80 days back and index 7 is 10 days back; index 8 is now, and from index 9 on the
  // unlocks lie 20, 40 and more days ahead. The checks below use these positions.
  for (int k = 8; k >= 1; --k) {
    events.push_back(unlock("arbitrum", today_ - k * 10 * day_ms + 3600000));
  }
  events.push_back(unlock("arbitrum", now()));  // exactly now: past
  for (int k = 1; k <= 8; ++k) {
    events.push_back(unlock("arbitrum", today_ + k * 20 * day_ms));
  }
  Unlocks unlocks(events, now() - 5, {}, {});
  const auto got = view(unlocks, "arbitrum");
  ASSERT_TRUE(got.has_value()) << got.error();
  const auto& past = got->at("past").as_array();
  const auto& upcoming = got->at("upcoming").as_array();
  ASSERT_EQ(past.size(), 6U);
  ASSERT_EQ(upcoming.size(), 6U);
  EXPECT_EQ(past[0].at("ts"), now());
  // Newest first: now, then 10 to 50 days back, so the sixth row is index 3.
  EXPECT_EQ(past[5].at("ts"), events[3].ts);
  EXPECT_EQ(upcoming[0].at("ts"), events[9].ts);
  EXPECT_EQ(upcoming[5].at("ts"), events[14].ts);
  // 10 tokens at that day's open of 1.
  EXPECT_EQ(past[0].at("value_then"), 10.0);
  EXPECT_EQ(past[0].at("since_pct"), nullptr);
  EXPECT_EQ(upcoming[0].if_object()->contains("value_then"), false);
  const auto& paths = got->at("paths").as_array();
  ASSERT_EQ(paths.size(), 4U);
  // The paths are those of the four latest past unlocks, and the fourth is 30 days back, index 5.
  EXPECT_EQ(paths[3].at("ts"), events[5].ts);
  // Today's window has 15 candles (14 before, today) and the one 30 days back all 29.
  EXPECT_EQ(paths[0].at("pts").as_array().size(), 16U);
  const auto& full = paths[3].at("pts").as_array();
  // 29 candles make 30 points: the first open, then a close for each day. The last close, 1.1,
  // falls at the end of day 14, hence 15 and 10%.
  ASSERT_EQ(full.size(), 30U);
  EXPECT_EQ(types::write_json(full.front()), "[-14,0.0]");
  EXPECT_EQ(types::write_json(full.back()), "[15,10.0]");
  EXPECT_EQ(got->at("now_path"), nullptr) << "the next unlock is 20 days away";
  EXPECT_EQ(got->at("updated"), now() - 5);
  EXPECT_EQ(got->at("url"), "https://defillama.com/unlocks/arbitrum");
  EXPECT_EQ(klines(), 6U);
  const auto first = binance_.targets("/fapi/v1/klines").front();
  // The limit of 29 is 14 days before, the day itself and 14 after, even though the later days
  // have no candles yet.
  EXPECT_EQ(first, fmt::format("/fapi/v1/klines?symbol=ARBUSDT&interval=1d&startTime={}&limit=29", today_ - path_reach_ms));
  // Reopened: the windows that ended (20 days back and earlier) come from the cache, the two others again.
  const auto again = view(unlocks, "arbitrum");
  ASSERT_TRUE(again.has_value());
  // The window of the unlock 10 days back still has 4 days to run, so it is asked for again
  // together with today's.
  EXPECT_EQ(klines(), 8U);
  EXPECT_EQ(types::write_json(*again), types::write_json(*got));
}

TEST_F(CoinView, ValueThenIsPerCoin) {
  struct Case {
    std::string_view name;
    std::string open;
    double tokens;
    std::string_view want;  // the row's "value_then", "absent" when it has none
  };
  // In the first row 0.012 for 1000 coins is 0.000012 each, and a million tokens make 12. In the
  // second the product of two values near 1e300 overflows to infinity, which JSON can only show as
  // null.
  const Case cases[] = {
      {"a bundle of 1000", "0.012", 1000000, "12.0"},
      {"a product past the doubles", "1e300", 1e300, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    binance_.candles("1000PEPEUSDT", "1d", {{today_ - 40 * day_ms, c.open, c.open}});
    auto event = unlock("pepe", today_ - 40 * day_ms + 60000, "PEPE");
    event.tokens = c.tokens;
    Unlocks unlocks({event}, now(), {}, {});
    const auto got = view(unlocks, "pepe", {{"1000PEPEUSDT", 0.012}});
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->at("symbol"), "1000PEPEUSDT");
    EXPECT_EQ(types::write_json(got->at("price")), "0.000012");
    EXPECT_EQ(types::write_json(got->at("past").at(0).at("value_then")), c.want);
  }
  // A contract listed after the unlock has no candle for its day: no "value_then" at all, but a path.
  binance_.candles("1000PEPEUSDT", "1d", {{today_ - 39 * day_ms, "1", "1"}});
  // The window of this unlock runs from 64 to 36 days back and so includes the candle 39 days
  // back, which is why a path remains.
  Unlocks later({unlock("pepe", today_ - 50 * day_ms, "PEPE")}, now(), {}, {});
  const auto got = view(later, "pepe", {{"1000PEPEUSDT", 0.012}});
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->at("past").at(0).as_object().contains("value_then"));
  EXPECT_EQ(got->at("paths").as_array().size(), 1U);
}

TEST_F(CoinView, ThePathsEdges) {
  daily("ARBUSDT", 100, "0");
  // The window begins exactly at the oldest candle, whose open is 0, so no change can be worked
  // out. The path is still listed, with no points, and the supply of 0 makes its percentage null.
  auto event = unlock("arbitrum", today_ - 100 * day_ms + 14 * day_ms);
  event.circ = 0;
  Unlocks unlocks({event}, now(), {}, {});
  const auto got = view(unlocks, "arbitrum");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(types::write_json(got->at("paths")), fmt::format(R"([{{"pct_circ":null,"pts":[],"ts":{}}}])", event.ts));
}

TEST_F(CoinView, TheRunUpReachesFourteenDays) {
  daily("ARBUSDT", 30);
  const std::int64_t next_day = today_ + 14 * day_ms;
  struct Case {
    std::string_view name;
    std::int64_t now;
    bool path;
  };
  // The time is handed to the view directly, so the rig's clock need not move. The first row is
  // exactly today_, the second the last millisecond of the day before.
  const Case cases[] = {
      {"exactly 14 days", next_day - path_reach_ms, true},
      {"a millisecond more", next_day - path_reach_ms - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The unlock is an hour into its day and so more than 14 days away even in the first row; the
    // reach is measured from the start of that day.
    Unlocks unlocks({unlock("arbitrum", next_day + 3600000)}, now(), {}, {});
    const auto before = klines();
    const auto got = feeds_.rig().run(coin_unlock_view(*hub_.limiter(), unlocks, {{"ARBUSDT", 1.0}}, c.now, "arbitrum"));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->at("now_path").is_null(), !c.path);
    // Without a path no request may be sent either.
    EXPECT_EQ(klines(), before + (c.path ? 1 : 0));
    if (c.path) {
      // The limit of 15 covers the 14 days of the run-up and the unlock's own day.
      EXPECT_EQ(binance_.targets("/fapi/v1/klines").back(),
                fmt::format("/fapi/v1/klines?symbol=ARBUSDT&interval=1d&startTime={}&limit=15", today_));
      EXPECT_EQ(types::write_json(got->at("now_path").at("pts").at(0)), "[-14,0.0]");
      EXPECT_EQ(got->at("now_path").at("ts"), next_day + 3600000);
    }
  }
}

TEST_F(CoinView, WithoutAContract) {
  // With no contract in the price map, the price comes from the calendar's 2.5, and nothing is
  // left to ask Binance for: no value then and no paths.
  Unlocks unlocks({unlock("arbitrum", now() - day_ms, "ARB", 2.5), unlock("arbitrum", now() + day_ms, "ARB", 2.5)},
                  now(), {}, {});
  const auto got = view(unlocks, "arbitrum", {});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->at("symbol"), "");
  EXPECT_EQ(got->at("price"), 2.5);
  EXPECT_FALSE(got->at("past").at(0).as_object().contains("value_then"));
  EXPECT_EQ(got->at("paths").as_array().size(), 0U);
  EXPECT_EQ(got->at("now_path"), nullptr);
  EXPECT_EQ(binance_.total(), 0U);
}

TEST_F(CoinView, ManualSlugsLinkTheirDocument) {
  // The coin NEW leads to the slug "manual-new" used below, whether its entries come from
  // documents or from the user.
  const auto doc = [](std::string id, std::string src) {
    return DocUnlock{.entry = {.id = std::move(id), .coin = "NEW", .ts = 1000, .tokens = 1}, .src = std::move(src)};
  };
  struct Case {
    std::string_view name;
    std::vector<Manual> manual;
    std::vector<DocUnlock> docs;
    std::string_view url;
  };
  // With two documents the link goes to the first. An entry the user typed has no source, so its
  // link is empty.
  const Case cases[] = {
      {"the first document", {}, {doc("a", "https://docs.new/vesting"), doc("b", "https://docs.new/other")},
       "https://docs.new/vesting"},
      {"only the user's entries", {Manual{.id = "m", .coin = "NEW", .ts = 1000, .tokens = 1}}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Unlocks unlocks({}, now(), c.manual, {}, c.docs);
    const auto got = view(unlocks, "manual-new", {});
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->at("url").as_string(), c.url);
  }
}

}  // namespace
}  // namespace kestrune::unlocks
