// The fakes' trade history reaches back to each stream's first trade, however many it made since: Binance's
// aggregate trades page by id and by time as Binance documents them, each trade as the stream sent it.
#include "e2e/fake_exchanges/send_times.hpp"

#include "adapters/binance/binance_rows.hpp"
#include "e2e/fake_exchanges_rig.hpp"

namespace kestrune::e2e {
namespace {

// Runs of one millisecond: a trade's time by its index, the first index at or after a time, one run for
// trades of one millisecond.
TEST(SendTimes, FindsEachTradeAndTimeAcrossRuns) {
  SendTimes times;
  const std::vector<std::int64_t> made{5, 5, 5, 6, 6, 9, 10, 11, 11};
  for (const auto time_ms : made) {
    times.push_back(time_ms);
  }
  ASSERT_EQ(times.size(), 9);
  EXPECT_EQ(times.runs(), 5U);
  for (std::size_t index = 0; index < made.size(); ++index) {
    EXPECT_EQ(times.at(static_cast<std::int64_t>(index)), made[index]) << index;
  }
  const struct {
    std::int64_t time_ms;
    std::int64_t first;
  } firsts[] = {{0, 0}, {5, 0}, {6, 3}, {7, 5}, {9, 5}, {10, 6}, {11, 7}, {12, 9}};
  for (const auto& test : firsts) {
    EXPECT_EQ(times.first_at_or_after(test.time_ms), test.first) << test.time_ms;
  }
}

constexpr std::int64_t long_stream = 6000;  // past the 5000 newest trades the fake once kept

class LongTradeHistoryTest : public FakeExchangesTest {
protected:
  // Binance perp's two streams made `long_stream` trades each, all read by the program's stream and logged;
  // the log's BTCUSDT trades in id order.
  void SetUp() override {
    start(long_stream, 0ms, /*rate=*/50'000);
    const auto& test = stream_cases[0];
    const auto collected = run(collect(adapters::find_adapter(venues_, test.venue), test.spot, long_stream * 2));
    ASSERT_FALSE(collected.ended);
    expect_logged(test, collected.trades);
    for (const auto& trade : logged_trades(dir_ / "streamed_trades.jsonl", test)) {
      if (trade.symbol == "BTCUSDT") {
        btc_.push_back(trade);
      }
    }
    std::ranges::sort(btc_, {}, &Trade::id);
  }

  // One page of BTCUSDT's aggregate trades as the program reads its rows.
  std::vector<Trade> agg_trades_page(std::string_view query) {
    const auto answer = run(http_->send(
        {.method = "GET", .url = fmt::format("https://fapi.binance.com/fapi/v1/aggTrades?symbol=BTCUSDT{}", query)}));
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) {
      return {};
    }
    EXPECT_EQ(answer->status, 200);
    std::vector<Trade> trades;
    const auto rows = boost::json::parse(answer->body);
    for (const auto& row : rows.as_array()) {
      trades.push_back(adapters::binance_agg_trade_row(row, "BTCUSDT", false));
    }
    return trades;
  }

  std::vector<Trade> logged_slice(std::int64_t first, std::int64_t count) const {
    return {btc_.begin() + first, btc_.begin() + first + count};
  }

  std::vector<Trade> btc_;
};

// By id from the first trade, the middle and the newest, before the first and past the newest; the limit
// defaults to 500 and caps at 1000; without paging, the newest.
TEST_F(LongTradeHistoryTest, PagesByIdBackToTheStreamsFirstTrade) {
  ASSERT_EQ(btc_.size(), static_cast<std::size_t>(long_stream));
  ASSERT_EQ(btc_.front().id, first_trade_id);
  const struct {
    std::string_view name;
    std::string query;
    std::int64_t first;  // index of the page's first trade
    std::int64_t count;
  } pages[] = {
      {"from the first", fmt::format("&fromId={}&limit=1000", first_trade_id), 0, 1000},
      {"by default 500", fmt::format("&fromId={}", first_trade_id + 100), 100, 500},
      {"from the middle", fmt::format("&fromId={}&limit=1000", first_trade_id + 2500), 2500, 1000},
      {"the newest ten", fmt::format("&fromId={}&limit=1000", first_trade_id + long_stream - 10), long_stream - 10, 10},
      {"past the newest", fmt::format("&fromId={}&limit=1000", first_trade_id + long_stream), long_stream, 0},
      {"before the first", "&fromId=1&limit=3", 0, 3},
      {"capped at 1000", fmt::format("&fromId={}&limit=5000", first_trade_id + 1), 1, 1000},
      {"the newest", "&limit=4", long_stream - 4, 4},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    EXPECT_EQ(agg_trades_page(page.query), logged_slice(page.first, page.count));
  }
}

// By time: every trade from startTime to endTime, both inclusive, up to the limit, oldest first.
TEST_F(LongTradeHistoryTest, PagesByTimeFromTheStreamsStart) {
  const auto time_of = [&](std::int64_t index) { return btc_[static_cast<std::size_t>(index)].ts; };
  const struct {
    std::string_view name;
    std::int64_t start_ms;
    std::int64_t end_ms;
    std::int64_t limit;
  } ranges[] = {
      {"a range inside", time_of(1200), time_of(1700), 1000},
      {"from the start, cut by the limit", time_of(0), time_of(long_stream - 1), 1000},
      {"one millisecond", time_of(3000), time_of(3000), 1000},
      {"after the newest", time_of(long_stream - 1) + 1, time_of(long_stream - 1) + 1000, 1000},
  };
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.name);
    std::vector<Trade> want;
    for (const auto& trade : btc_) {
      if (trade.ts >= range.start_ms && trade.ts <= range.end_ms && std::ssize(want) < range.limit) {
        want.push_back(trade);
      }
    }
    EXPECT_EQ(agg_trades_page(fmt::format("&startTime={}&endTime={}&limit={}", range.start_ms, range.end_ms,
                                          range.limit)),
              want);
  }
}

// The program's own backfill from the stream's first id pages the whole stream, every trade once, as sent.
TEST_F(LongTradeHistoryTest, TheAdapterPagesTheWholeStreamFromItsFirstId) {
  const auto venue = adapters::find_adapter(venues_, VenueId::binance);
  const auto trades = run(venue->recent_trades(false, "BTCUSDT", first_trade_id, 0));
  ASSERT_TRUE(trades) << trades.error();
  EXPECT_EQ(*trades, btc_);
}

}  // namespace
}  // namespace kestrune::e2e
