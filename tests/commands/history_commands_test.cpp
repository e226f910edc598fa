// The chart's candles and the tick-history loader through the dispatcher: their replies, the lane their venue
// requests go in, the slow-call line and what bad arguments get.
#include "commands/history_commands.hpp"

#include <atomic>
#include <limits>
#include <memory>

#include "aggregate/flow_state.hpp"
#include "commands/hub_commands.hpp"
#include "hub/hub.hpp"
#include "support/log_capture.hpp"
#include "types/time_units.hpp"

namespace kestrune::commands {
namespace {

using boost::json::object;
using hub::testing::trade;
using testing::HubCommands;
using testing::keys_of;
using types::VenueId;

using types::minute_ms;

// One candle at each bar open in [start, end], like a venue's kline page.
fakes::MarketVenue::KlinesAnswer every_minute() {
  return [](const std::string&, std::int64_t start, std::int64_t end) {
    std::vector<types::LiveCandle> page;
    for (auto t = aggregate::bucket_start(start, minute_ms) + (start % minute_ms == 0 ? 0 : minute_ms); t <= end; t += minute_ms) {
      page.push_back({.t = t, .o = 1, .h = 2, .l = 0.5, .c = 1.5, .v = 2, .tb = 1});
    }
    return page;
  };
}

class HistoryCommands : public HubCommands {
protected:
  HistoryCommands() {
    watch("BTCUSDT");
    rig.wait_for([&] { return rig.hub().replayed("BTCUSDT"); });
    binance().answer_klines(every_minute());
    binance().answer_spot_klines(every_minute());
    // One trade at the start of each asked stretch.
    binance().answer_trades_between([](bool, std::int64_t from, std::int64_t, std::uint32_t) {
      return adapters::TradesPage{.trades = {trade("BTCUSDT", from, from / 1000)}, .complete = true};
    });
  }
  fakes::MarketVenue& binance() { return rig.venue(VenueId::binance); }
  // The lanes of the venue requests made since `mark`.
  std::vector<std::string> lanes_since(std::size_t mark) {
    const auto lanes = binance().history_lanes();
    return {lanes.begin() + static_cast<std::ptrdiff_t>(mark), lanes.end()};
  }
  object history_range(std::int64_t span) const {
    return object{{"symbol", "BTCUSDT"}, {"from", rig.now_ms() - span}, {"to", rig.now_ms()}};
  }
};

// The command lines among what the hub logs meanwhile.
std::vector<std::string> slow_call_lines(kestrune::testing::LogCapture& capture) {
  std::vector<std::string> lines;
  for (auto& line : capture.lines()) {
    if (line.starts_with("info kbw_lib::ipc ")) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// Both commands answer the hub's documents, and every venue request they make goes in the foreground lane.
TEST_F(HistoryCommands, AnswerTheHubsDocumentsFromTheForegroundLane) {
  auto mark = binance().history_lanes().size();
  const auto chart = value("candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 7}});
  EXPECT_EQ(keys_of(chart),
            (std::vector<std::string>{"cached", "candles", "fetched_ranges", "partial", "reached_start", "source"}));
  EXPECT_EQ(chart.at("candles").as_array().size(), 214U);  // 1500 one-minute candles make 214 bars of 7
  EXPECT_FALSE(lanes_since(mark).empty());
  EXPECT_EQ(lanes_since(mark), std::vector<std::string>(lanes_since(mark).size(), "foreground"));

  // A page that ends at `before`: its last bar opens one bar earlier.
  const auto before = aggregate::bucket_start(rig.now_ms(), 7 * minute_ms) - 100 * 7 * minute_ms;
  const auto page = value("candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 7}, {"before", before}});
  EXPECT_EQ(page.at("candles").as_array().back().at("t").as_int64(), before - 7 * minute_ms);
  // null reads as no `before`.
  const auto unbounded = value("candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 7}, {"before", nullptr}});
  EXPECT_EQ(unbounded.at("candles").as_array().size(), 214U);

  mark = binance().history_lanes().size();
  const auto loaded = value("load_history", history_range(90 * minute_ms));
  EXPECT_EQ(keys_of(loaded), (std::vector<std::string>{"loaded_from", "loaded_to", "remaining", "trades"}));
  EXPECT_EQ(loaded.at("trades"), boost::json::value(1));
  EXPECT_EQ(lanes_since(mark), std::vector<std::string>{"foreground"});
}

// A venue's failure reaches the page as its own text.
TEST_F(HistoryCommands, AFailedFetchAnswersItsText) {
  binance().answer_klines([](const std::string&, std::int64_t, std::int64_t)
                              -> adapters::VenueResult<std::vector<types::LiveCandle>> {
    return std::unexpected(std::string("rate limited (429)"));
  });
  EXPECT_EQ(call("candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 1}}), "error: rate limited (429)");
  binance().answer_trades_between([](bool, std::int64_t, std::int64_t, std::uint32_t)
                                      -> adapters::VenueResult<adapters::TradesPage> {
    return std::unexpected(std::string("binance history: HTTP 418"));
  });
  EXPECT_EQ(call("load_history", history_range(90 * minute_ms)), "error: binance history: HTTP 418");
}

// Arguments are checked by the dispatcher, symbols and timeframes by the hub; none of them reaches a venue.
TEST_F(HistoryCommands, BadArgumentsAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    const char* command;
    object payload;
    std::string want;
  };
  const std::string long_symbol(1000, 'A');
  const auto now = rig.now_ms();
  const Case cases[] = {
      {"no symbol", "candles", object{{"tfMin", 5}},
       "invalid args `symbol` for command `candles`: command candles missing required key symbol"},
      {"symbol a number", "candles", object{{"symbol", 7}, {"tfMin", 5}},
       "invalid args `symbol` for command `candles`: invalid type: integer `7`, expected a string"},
      {"tfMin text", "candles", object{{"symbol", "BTCUSDT"}, {"tfMin", "5"}},
       "invalid args `tfMin` for command `candles`: invalid type: string \"5\", expected i64"},
      {"tfMin fraction", "candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 2.5}},
       "invalid args `tfMin` for command `candles`: invalid type: floating point `2.5`, expected i64"},
      {"before text", "candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 5}, {"before", "yesterday"}},
       "invalid args `before` for command `candles`: invalid type: string \"yesterday\", expected i64"},
      {"tfMin 0", "candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 0}},
       "invalid timeframe 0 (expected 1 to 2102400 minutes)"},
      {"tfMin negative", "candles", object{{"symbol", "BTCUSDT"}, {"tfMin", -5}},
       "invalid timeframe -5 (expected 1 to 2102400 minutes)"},
      {"tfMin past four years", "candles",
       object{{"symbol", "BTCUSDT"}, {"tfMin", std::numeric_limits<std::int64_t>::max()}},
       "invalid timeframe 9223372036854775807 (expected 1 to 2102400 minutes)"},
      {"lower case", "candles", object{{"symbol", "btcusdt"}, {"tfMin", 5}}, "invalid symbol"},
      {"query text", "candles", object{{"symbol", "BTC&x"}, {"tfMin", 5}}, "invalid symbol"},
      {"path", "candles", object{{"symbol", "../"}, {"tfMin", 5}}, "invalid symbol"},
      {"1000 characters", "candles", object{{"symbol", long_symbol}, {"tfMin", 5}}, "invalid symbol"},
      {"no from", "load_history", object{{"symbol", "BTCUSDT"}, {"to", now}},
       "invalid args `from` for command `load_history`: command load_history missing required key from"},
      {"to a boolean", "load_history", object{{"symbol", "BTCUSDT"}, {"from", 0}, {"to", true}},
       "invalid args `to` for command `load_history`: invalid type: boolean `true`, expected i64"},
      {"from past i64", "load_history", object{{"symbol", "BTCUSDT"}, {"from", 9223372036854775808ULL}, {"to", now}},
       "invalid args `from` for command `load_history`: invalid value: integer `9223372036854775808`, expected i64"},
      {"history query text", "load_history", object{{"symbol", "BTC&x"}, {"from", 0}, {"to", now}}, "invalid symbol"},
      {"history path", "load_history", object{{"symbol", "../"}, {"from", 0}, {"to", now}}, "invalid symbol"},
      {"history 1000 characters", "load_history", object{{"symbol", long_symbol}, {"from", 0}, {"to", now}},
       "invalid symbol"},
  };
  const auto requests = binance().history_lanes().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.command, c.payload), "error: " + c.want);
  }
  // Pages that end at either end of the time line are empty.
  for (const auto before : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    const auto page = value("candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 7}, {"before", before}});
    EXPECT_TRUE(page.at("candles").as_array().empty()) << before;
  }
  EXPECT_EQ(binance().history_lanes().size(), requests);
  // The whole time line asks for nothing beyond what one slice loads.
  const auto all = value("load_history", object{{"symbol", "BTCUSDT"},
                                                {"from", std::numeric_limits<std::int64_t>::min()},
                                                {"to", std::numeric_limits<std::int64_t>::max()}});
  EXPECT_EQ(all.at("trades"), boost::json::value(1));
  EXPECT_EQ(binance().history_lanes().size(), requests + 1);
}

// The line is written from 500 ms on, for a failed call as well.
TEST_F(HistoryCommands, SlowCallsAreLogged) {
  // The first request of a call holds it for the whole time.
  auto took = std::make_shared<std::atomic<std::int64_t>>(0);
  binance().answer_klines([this, took](const std::string& interval, std::int64_t start, std::int64_t end) {
    harness.steady().advance(took->exchange(0));
    return every_minute()(interval, start, end);
  });
  kestrune::testing::LogCapture capture;
  *took = 499;
  ASSERT_TRUE(value("candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 7}}).is_object());
  EXPECT_TRUE(slow_call_lines(capture).empty());
  *took = 500;
  // An older page, so its first request is not already stored.
  const auto before = aggregate::bucket_start(rig.now_ms(), 7 * minute_ms) - 3000 * 7 * minute_ms;
  ASSERT_TRUE(value("candles", object{{"symbol", "BTCUSDT"}, {"tfMin", 7}, {"before", before}}).is_object());
  EXPECT_EQ(slow_call_lines(capture),
            std::vector<std::string>{"info kbw_lib::ipc slow call: candles BTCUSDT 7m took 500 ms"});

  binance().answer_trades_between([this](bool, std::int64_t, std::int64_t, std::uint32_t)
                                      -> adapters::VenueResult<adapters::TradesPage> {
    harness.steady().advance(800);
    return std::unexpected(std::string("binance history: HTTP 418"));
  });
  EXPECT_EQ(call("load_history", history_range(90 * minute_ms)), "error: binance history: HTTP 418");
  EXPECT_EQ(slow_call_lines(capture).back(), "info kbw_lib::ipc slow call: load_history BTCUSDT 1h took 800 ms");
}

// A clock that moves by a fixed step on every reading: each call takes exactly that long.
class SteppingClock final : public types::SteadyClock {
public:
  explicit SteppingClock(std::int64_t step) : step_(step) {}
  std::int64_t now_ms() const override { return now_ += step_; }

private:
  std::int64_t step_;
  mutable std::int64_t now_ = 0;
};

// The hours of a history call truncate toward zero, a reversed range included.
TEST_F(HistoryCommands, HistoryDetailCountsWholeHours) {
  const SteppingClock slow(600);
  kestrune::testing::LogCapture capture;
  const auto now = rig.now_ms();
  (void)rig.run(load_history(rig.hub_handle(), slow, "BTCUSDT", now, now - 150 * minute_ms));
  (void)rig.run(load_history(rig.hub_handle(), slow, "BTCUSDT", now, now - 30 * minute_ms));
  EXPECT_EQ(slow_call_lines(capture), (std::vector<std::string>{"info kbw_lib::ipc slow call: load_history BTCUSDT -2h took 600 ms",
                                                       "info kbw_lib::ipc slow call: load_history BTCUSDT 0h took 600 ms"}));
}

}  // namespace
}  // namespace kestrune::commands
