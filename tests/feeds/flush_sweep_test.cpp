/*
 * Tests how coins get their price history for flush detection: turning 15-minute klines into
 * hourly closes, an RSI seed and minute bars, choosing which coins to load next, and the task that
 * loads them. The first three tests call the helpers directly at fixed times. The FlushSweepLoop
 * tests run the real task against a fake klines endpoint, whose handler records each request on
 * the server's thread. A test there fills the board, calls start(), waits with answered() until a
 * result is stored, and only then moves the virtual clock. That order matters, because answers
 * land in real time while the task's pauses pass in virtual time.
 */
#include "feeds/flush_sweep.hpp"

#include <atomic>
#include <functional>
#include <limits>
#include <tuple>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "feeds/feed_rig.hpp"

namespace kestrune::feeds {
namespace {

using namespace std::chrono_literals;

using adapters::HistoryKline;
using fakes::FakeReply;
using testing::FeedRig;

// One 15-minute kline; four of them make an hour, so one kline end in four falls on a full hour.
constexpr std::int64_t kline_ms = 900000;
constexpr std::int64_t hour_ms = 3600000;
// A multiple of 3600000, so offsets added to it are also offsets into the hour and into its first
// kline.
constexpr std::int64_t whole_hour = 1'700'085'600'000;

// `count` klines up to the one open at now, oldest first, closes 100, 101, ...
std::vector<HistoryKline> klines_to(std::int64_t now, std::size_t count) {
  std::vector<HistoryKline> out;
  // Rounds now down to a kline start, so the last kline is still open. For 5 minutes past an hour
  // and a count of 3, the opens are 30 and 15 minutes before the hour and the hour itself, with
  // closes 100, 101 and 102.
  const std::int64_t last_open = now / kline_ms * kline_ms;
  for (std::size_t index = 0; index < count; ++index) {
    const auto open = last_open - static_cast<std::int64_t>(count - 1 - index) * kline_ms;
    const double close = 100 + static_cast<double>(index);
    out.push_back({.open_ms = open, .high = close + 1, .low = close - 1, .close = close});
  }
  return out;
}

TEST(FlushSweep, HourlyClosesAndRsiSeed) {
  struct Case {
    const char* why;
    std::int64_t now;
    std::size_t closes;
  };
  // 499 klines are 124 full hours and three klines more. One millisecond past the hour, the kline
  // ends run from 497 quarters before the hour to one after, and every fourth from 0 to -496
  // counts: 125. From the half hour on, the oldest end is -495, so -496 is lost and 124 remain.
  const Case cases[] = {
      {"first half of an hour", whole_hour + 1, 125},
      {"still the first half", whole_hour + 29 * 60000, 125},
      {"second half", whole_hour + 30 * 60000, 124},
      {"the hour's last minute", whole_hour + hour_ms - 1, 124},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto closes = hourly_closes(klines_to(c.now, 499), c.now);
    ASSERT_EQ(closes.size(), c.closes);
    EXPECT_LE(closes.back().first, c.now);
    for (const auto& [end, close] : closes) {
      EXPECT_EQ(end % hour_ms, 0);
    }
  }
  // The open kline ends after now: no close of it, even at the hour's end.
  const auto open_only = klines_to(whole_hour - 1, 1);
  EXPECT_TRUE(hourly_closes(open_only, whole_hour - 1).empty());
  // The same kline ends exactly at whole_hour, and an end equal to now already counts as closed.
  EXPECT_EQ(hourly_closes(open_only, whole_hour).size(), 1u);

  // Gains of 2 and losses of 1 in turn.
  std::vector<std::pair<std::int64_t, double>> closes;
  for (int hour = 0; hour < 16; ++hour) {
    // The integer division makes the closes 100, 102, 101, 103, 102 and so on, so each odd hour
    // gains 2 and each even hour after the first loses 1.
    closes.emplace_back(whole_hour + hour * hour_ms, 100 + (hour % 2 == 1 ? 2 : 0) + hour / 2);
  }
  EXPECT_FALSE(rsi_seed(std::span(closes).first(14), 0).has_value()) << "13 changes";
  // Fifteen closes give 14 changes: seven gains of 2 average 14 / 14 = 1 and seven losses of 1
  // average 7 / 14 = 0.5. The second argument comes back in the state as given.
  EXPECT_EQ(rsi_seed(std::span(closes).first(15), 5), (RsiState{1, 0.5, closes[14].second, 5})) << "14, unsmoothed";
  // The 15th change is a gain of 2 and is smoothed in: the gain is (13 * 1 + 2) / 14, and the loss
  // is 13 * 0.5 / 14, since a gain adds nothing to it.
  EXPECT_EQ(rsi_seed(closes, 6), (RsiState{(2 + 13.0) / 14, 13 * 0.5 / 14, closes[15].second, 6}));
}

TEST(FlushSweep, SeedPlacesBarsBeforeTheLiveOnes) {
  // Five and a half minutes past the hour, the last closed kline ended at minute -5 relative to
  // now_min. Its last minute is therefore -6, and earlier ones follow in steps of 15.
  const std::int64_t now = whole_hour + 5 * 60000 + 30000;
  const std::int64_t now_min = now / 60000;
  const auto klines = klines_to(now, 499);
  struct Case {
    const char* why;
    std::vector<MinuteBar> live;
    std::vector<std::int64_t> want_minutes;  // relative to now_min
  };
  // The oldest bar kept, -66, is the first one that reaches more than 60 minutes back. In the
  // second case the open kline's bar at -1 gives way because live bars begin at -2; in the third,
  // live bars begin before the whole prefill and nothing is added.
  const Case cases[] = {
      {"no live bars: the open kline at the minute before now, closed ones at their last minute",
       {},
       {-66, -51, -36, -21, -6, -1}},
      {"live bars from two minutes ago: nothing at or after them",
       {{now_min - 2, 1, 1, 1}, {now_min, 1, 1, 1}},
       {-66, -51, -36, -21, -6, -2, 0}},
      {"live bars reaching back past the history", {{now_min - 70, 1, 1, 1}}, {-70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FlushState state;
    flush_coin(state, "AUSDT").bars.assign(c.live.begin(), c.live.end());
    seed_coin(state, "AUSDT", klines, now);
    const auto& coin = state.coins.at("AUSDT");
    EXPECT_TRUE(coin.ready);
    ASSERT_TRUE(coin.rsi.has_value());
    // The seed remembers the hour of its last close, which here is the full hour five minutes ago.
    EXPECT_EQ(coin.rsi->last_hour, whole_hour);
    std::vector<std::int64_t> minutes;
    for (const auto& bar : coin.bars) {
      minutes.push_back(bar.minute - now_min);
    }
    EXPECT_EQ(minutes, c.want_minutes);
  }
  FlushState state;
  seed_coin(state, "AUSDT", klines, now);
  // The last of 499 klines closes at 100 + 498 = 598, with its low and high one either side.
  EXPECT_EQ(state.coins.at("AUSDT").bars.back(), (MinuteBar{now_min - 1, 597, 599, 598})) << "the open kline";
  // Repeated or out-of-order minutes keep the bars rising.
  auto repeated = klines_to(now, 3);
  // The two copies give the order 0, 1, 1, 2, 1: one repeat right after its original and one that
  // goes back in time.
  repeated.push_back(repeated[1]);
  repeated.insert(repeated.begin() + 2, repeated[1]);
  // The largest integer as the first live minute means that no live bar cuts the history short.
  const auto bars = prefill_bars(repeated, now_min, std::numeric_limits<std::int64_t>::max());
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[1].close, 101) << "the first of a repeated minute";
  // Fewer than 15 hourly closes: ready without an RSI, so not loaded again.
  seed_coin(state, "YOUNGUSDT", klines_to(now, 40), now);
  EXPECT_TRUE(state.coins.at("YOUNGUSDT").ready);
  EXPECT_FALSE(state.coins.at("YOUNGUSDT").rsi.has_value());
}

TEST(FlushSweep, PicksDueCoinsMostTradedFirst) {
  const std::int64_t now = whole_hour;
  FlushState state;
  flush_coin(state, "READYUSDT").ready = true;
  // A failure at now - 59999 is due again at now + 1, one millisecond too late for this pick,
  // while one at now - 60000 is due exactly now and is taken.
  mark_fetch_failed(state, "WAITUSDT", now - 59999);
  mark_fetch_failed(state, "DUEUSDT", now - 60000);
  std::vector<UniverseEntry> universe = {{"READYUSDT", 1, 9e9}, {"WAITUSDT", 1, 8e9}, {"DUEUSDT", 1, 1e6},
                                         {"NEWUSDT", 1, 5e6}};
  for (int index = 0; index < 10; ++index) {
    universe.push_back({fmt::format("N{}USDT", index), 1, 1e3 * index});
  }
  EXPECT_EQ(state.coins.at("WAITUSDT").next_try, now + 1);
  // READYUSDT and WAITUSDT have the highest volumes but are passed over. The limit of 8 then ends
  // the list at N4USDT, so N3USDT to N0USDT are left for later.
  EXPECT_EQ(pick_due_coins(state, universe, now, 8),
            (std::vector<std::string>{"NEWUSDT", "DUEUSDT", "N9USDT", "N8USDT", "N7USDT", "N6USDT", "N5USDT",
                                      "N4USDT"}));
  EXPECT_EQ(pick_due_coins(state, std::span(universe).first(3), now, 8), std::vector<std::string>{"DUEUSDT"});
}

// The sweep task against the fake, on virtual time: the test waits in real time for each answer to land and moves
// the clock only across the task's own sleeps.
class FlushSweepLoop : public ::testing::Test {
protected:
  FlushSweepLoop() {
    feeds_.fake().on("/fapi/v1/klines", [this](const net::ServerRequest& request) {
      // Counted before the lock is taken. A second request that has to wait for the mutex has
      // already raised the count, so an overlap still shows in max_in_flight_.
      const auto in_flight = ++in_flight_;
      std::lock_guard lock(mutex_);
      max_in_flight_ = std::max(max_in_flight_, in_flight);
      asked_.emplace_back(request.target, feeds_.rig().now_ms());
      // Uses up the limiter's futures-data allowance from inside the chosen request, so the
      // pressure is there before the sweep receives that answer.
      if (asked_.size() == pressure_at_) {
        for (int request_number = 0; request_number < 750; ++request_number) {
          hub_->limiter()->note_futures_data_request();
        }
      }
      const auto symbol = request.target.substr(request.target.find("symbol=") + 7);
      auto reply = answer(symbol.substr(0, symbol.find('&')));
      --in_flight_;
      return reply;
    });
    hub_ = &feeds_.start();
    // No task fills market_ in these tests, so the flag is set by hand.
    market_->seeded = true;
  }
  // Stops the rig while all members still exist; flush_ and market_ are declared after feeds_ and
  // would otherwise be released before it.
  ~FlushSweepLoop() override { feeds_.rig().stop(); }

  void board(const std::vector<std::pair<std::string, double>>& coins) {
    market_->with_board([&](MarketBoard& held) {
      for (const auto& [symbol, volume] : coins) {
        apply_ticker(held, symbol, 10, 0, volume, feeds_.rig().now_ms());
      }
    });
  }
  void start() { hub_->spawn(run_flush_sweep(*hub_, market_, flush_)); }
  std::size_t asked() {
    std::lock_guard lock(mutex_);
    return asked_.size();
  }
  // Waits for request n and for its answer to be stored.
  bool answered(std::size_t n, std::string_view symbol) {
    // A stored answer leaves the coin either ready or with a next_try. A next_try from an earlier
    // failure would satisfy this too, so it proves only the first answer for a symbol.
    return feeds_.rig().wait_for([&] {
      return asked() >= n && flush_->with_state([&](FlushState& state) {
        const auto found = state.coins.find(symbol);
        return found != state.coins.end() && (found->second.ready || found->second.next_try > 0);
      });
    });
  }
  std::vector<std::string> symbols_asked() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [target, at] : asked_) {
      const auto from = target.find("symbol=") + 7;
      out.push_back(target.substr(from, target.find('&', from) - from));
    }
    return out;
  }

  // A full, valid history in the shape of Binance's kline rows, with prices as strings. A test
  // that replaces it does so before start(), because the handler calls it on the server's thread.
  std::function<FakeReply(std::string)> answer = [this](std::string) {
    std::string rows;
    for (const auto& kline : klines_to(feeds_.rig().now_ms(), 499)) {
      rows += fmt::format(R"({}[{},"{}","{}","{}","{}","1",0,"1",1,"1","1","0"])", rows.empty() ? "" : ",",
                          kline.open_ms, kline.close, kline.high, kline.low, kline.close);
    }
    return FakeReply{.body = "[" + rows + "]"};
  };

  // What the fake's handler writes on the server's thread, declared before the rig so that the server stops
  // before they go.
  std::mutex mutex_;
  std::atomic<int> in_flight_{0};
  int max_in_flight_ = 0;
  // Zero means no pressure: the request is recorded before the comparison, so the size is never 0
  // there.
  std::size_t pressure_at_ = 0;
  std::vector<std::pair<std::string, std::int64_t>> asked_;
  hub::Hub* hub_ = nullptr;
  FeedRig feeds_;
  std::shared_ptr<MarketFeed> market_ = std::make_shared<MarketFeed>(LiveRules{});
  std::shared_ptr<FlushFeed> flush_ = std::make_shared<FlushFeed>();
};

TEST_F(FlushSweepLoop, PacedOneAtATimeAndStepsAsideUnderPressure) {
  std::vector<std::pair<std::string, double>> coins;
  for (int index = 1; index <= 10; ++index) {
    coins.emplace_back(fmt::format("C{}USDT", index), 1e9 - index);
  }
  // The largest volume on the board, yet it appears neither among the due coins nor among the
  // requests, which are all for USDT pairs.
  coins.emplace_back("BTCUSDC", 2e9);
  board(coins);
  pressure_at_ = 2;
  start();
  auto& rig = feeds_.rig();
  ASSERT_TRUE(answered(1, "C1USDT"));
  // 150 ms is the sweep's gap between requests. Without this step the clock stands still and the
  // second request never comes.
  rig.advance(150ms, 10ms);
  ASSERT_TRUE(answered(2, "C2USDT"));
  rig.advance(150ms, 10ms);
  // Lets pending work finish first; a request still on its way would make the count below pass for
  // the wrong reason.
  rig.settle();
  EXPECT_EQ(asked(), 2u) << "pressure before the third coin";
  rig.advance(5s, 10ms);
  rig.settle();
  EXPECT_EQ(asked(), 2u) << "still under pressure after the pause";
  // Stepping aside does not mark the coins as failed: C3USDT to C10USDT are all still due, in
  // volume order.
  const auto due = flush_->with_state([&](FlushState& state) {
    return pick_due_coins(state, flush_universe(*market_, rig.now_ms()), rig.now_ms(), 8);
  });
  EXPECT_EQ(due, (std::vector<std::string>{"C3USDT", "C4USDT", "C5USDT", "C6USDT", "C7USDT", "C8USDT", "C9USDT",
                                          "C10USDT"}));
  // The five-minute count of futures-data requests runs out; the sweep goes on with the third coin.
  rig.advance(300s, 100ms);
  // The long advance may already have let some of these requests through. answered() accepts a
  // count of n or more, so the loop holds either way.
  for (std::size_t n = 3; n <= 10; ++n) {
    ASSERT_TRUE(answered(n, fmt::format("C{}USDT", n))) << n;
    rig.advance(150ms, 10ms);
  }
  // Has to come before the lock below, because symbols_asked() takes the same mutex and std::mutex
  // cannot be locked twice by one thread.
  const auto symbols = symbols_asked();
  EXPECT_EQ(symbols, (std::vector<std::string>{"C1USDT", "C2USDT", "C3USDT", "C4USDT", "C5USDT", "C6USDT", "C7USDT",
                                              "C8USDT", "C9USDT", "C10USDT"}));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(max_in_flight_, 1);
  // The times were taken from the virtual clock as the requests arrived, so the gaps do not depend
  // on the speed of the machine.
  for (std::size_t index = 1; index < asked_.size(); ++index) {
    EXPECT_GE(asked_[index].second - asked_[index - 1].second, 150) << index;
  }
  EXPECT_EQ(asked_[0].first, "/fapi/v1/klines?symbol=C1USDT&interval=15m&limit=499");
}

TEST_F(FlushSweepLoop, BadAnswersRetryAfterAMinuteAndNeverCrash) {
  struct Case {
    std::string symbol;
    FakeReply reply;
    bool ready;
  };
  const std::string good = R"([1700085600000,"1","2","0.5","1.5"])";
  // An answer counts as good once a single row can be used. Each JUNKUSDT row fails in its own
  // way, such as too few fields, a fractional or text time, a zero or non-numeric close, or a time
  // above the signed 64-bit range. MIXUSDT has the good row between two bad ones and is the only
  // coin to become ready.
  const std::vector<Case> cases = {
      {"OBJUSDT", {.body = R"({"code":-1121,"msg":"Invalid symbol."})"}, false},
      {"HUGEUSDT", {.body = "[" + std::string(10 * 1024 * 1024, ' ') + "]"}, false},
      {"FAILUSDT", {.status = 400, .body = R"({"code":-1100})"}, false},
      {"JUNKUSDT", {.body = R"([[1],[1.5,"1","2","3","4"],["x","1","2","3","4"],[1,"1","2","3","0"],[1,"1","2","3",0],)"
                            R"([1,"1","2","3","x"],[18446744073709551615,"1","2","3","4"],{"a":1},null])"},
       false},
      {"MIXUSDT", {.body = R"([[1],)" + good + R"(,[1,"1","a","b","2"]])"}, true},
      {"TEXTUSDT", {.body = "not json at all"}, false},
  };
  std::vector<std::pair<std::string, double>> coins;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    coins.emplace_back(cases[index].symbol, 1e9 - static_cast<double>(index));
  }
  board(coins);
  // Captures the cases by value, since the fixture keeps this function, and the server may call
  // it, after the test's locals are gone.
  answer = [cases](std::string symbol) {
    for (const auto& c : cases) {
      if (c.symbol == symbol) {
        return c.reply;
      }
    }
    return FakeReply{.status = 404};
  };
  start();
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& c = cases[index];
    ASSERT_TRUE(answered(index + 1, c.symbol)) << c.symbol;
    // The clock has not moved since the answer was stored, so this is also the time of the
    // failure, and next_try is exactly 60000 later.
    const auto now = feeds_.rig().now_ms();
    const auto [ready, next_try, bars] = flush_->with_state([&](FlushState& state) {
      const auto& coin = state.coins.at(c.symbol);
      return std::tuple{coin.ready, coin.next_try, coin.bars.size()};
    });
    EXPECT_EQ(ready, c.ready) << c.symbol;
    EXPECT_EQ(next_try, c.ready ? 0 : now + 60000) << c.symbol;
    feeds_.rig().advance(150ms, 10ms);
  }
  const auto mixed = flush_->with_state([](FlushState& state) { return state.coins.at("MIXUSDT").bars; });
  ASSERT_EQ(mixed.size(), 1u) << "the one good kline of a mixed answer";
  EXPECT_EQ(mixed[0].close, 1.5);
  // Failed coins are due again a minute later, most traded first; the ready one is not.
  feeds_.rig().advance(5s, 10ms);
  feeds_.rig().settle();
  EXPECT_EQ(asked(), cases.size()) << "nothing due for a minute";
  feeds_.rig().advance(60s, 100ms);
  ASSERT_TRUE(feeds_.rig().wait_for([&] { return asked() > cases.size(); }));
  // The first request after the opening round goes to the failed coin with the highest volume.
  EXPECT_EQ(symbols_asked()[cases.size()], "OBJUSDT");
}

}  // namespace
}  // namespace kestrune::feeds
