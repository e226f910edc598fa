/*
 * Runs the market stream task and its REST helpers against a scripted exchange, and judges them by
 * the board, the connected flag, the log lines and the paths requested. The stream tests share one
 * cycle: the task seeds the board over REST, connects, and on failure logs a warning and waits
 * before the next try. An endpoint that delivered data is tried again, while one that never did
 * gives way to the other path. The last two tests run the seed and the symbol set refresh on their
 * own, without the stream.
 */
#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "feeds/feed_rig.hpp"
#include "feeds/market_tasks.hpp"
#include "support/log_capture.hpp"
#include "types/json_write.hpp"
#include "types/tradfi.hpp"

namespace kestrune::feeds {
namespace {

using namespace std::chrono_literals;

using fakes::FakeReply;
using fakes::WsScript;
using testing::FeedRig;

constexpr auto url0 = "wss://fstream.binance.com/market/stream?streams=!ticker@arr/!markPrice@arr@1s";

// Doubled braces are fmt's escape for literal ones. The numbers go out as JSON strings, so the
// reader has to parse them.
std::string ticker_frame(std::string_view symbol, std::string_view price) {
  return fmt::format(R"({{"stream":"!ticker@arr","data":[{{"e":"24hrTicker","s":"{}","c":"{}","P":"1","q":"5"}}]}})",
                     symbol, price);
}

std::vector<std::string> market_lines(kestrune::testing::LogCapture& log) {
  std::vector<std::string> out;
  for (auto& line : log.lines()) {
    if (line.find("kbw_lib::feeds::market") != std::string::npos) {
      out.push_back(std::move(line));
    }
  }
  return out;
}

// The rig records REST calls too, so they are filtered out here. What remains is one entry per
// connection attempt, in order, which lets the tests count attempts by size.
std::vector<std::string> stream_paths(const FeedRig& feeds) {
  std::vector<std::string> out;
  for (auto& path : feeds.paths()) {
    if (path == "/market/stream" || path == "/stream") {
      out.push_back(std::move(path));
    }
  }
  return out;
}

std::string warn_line(int seconds) {
  return fmt::format("warning kbw_lib::feeds::market overview feed: market stream down, retrying in {}s", seconds);
}

// The network takes real time and the task's waits virtual time: the test waits for each state in real time
// and moves the clock only across the task's own waits.
TEST(MarketStream, EndpointsThatNeverDeliverAlternateWithGrowingWaits) {
  FeedRig feeds;
  // Dropping at once means that no data ever arrives, so neither endpoint can count as live.
  const WsScript refuse{.steps = {fakes::ws_drop()}};
  feeds.fake().on_ws("/market/stream", refuse);
  feeds.fake().on_ws("/stream", refuse);
  auto& hub = feeds.start();
  auto feed = std::make_shared<MarketFeed>(LiveRules{});
  kestrune::testing::LogCapture log;
  hub.spawn(run_market_stream(hub, feed));
  auto& rig = feeds.rig();
  // The wait doubles up to a cap of 60 s, where 64 would be next. The second 60 shows that the cap
  // holds, and the growth carries on across the switch of endpoint.
  const int waits[] = {2, 4, 8, 16, 32, 60, 60};
  std::vector<std::string> want_lines;
  for (std::size_t attempt = 0; attempt < std::size(waits); ++attempt) {
    want_lines.push_back(warn_line(waits[attempt]));
    // The warning marks the start of the task's wait. Moving the clock before it appears could
    // spend the time while the task is still busy with the network.
    ASSERT_TRUE(rig.wait_for([&] { return market_lines(log).size() == attempt + 1; }, 20s)) << attempt;
    EXPECT_EQ(market_lines(log), want_lines);
    EXPECT_EQ(stream_paths(feeds).size(), attempt + 1);
    // Stops 100 ms short of the retry, for example at 1.9 s of 2 s, to show that the wait is not
    // cut short; the remaining 100 ms below must then bring the next attempt.
    rig.advance(std::chrono::seconds(waits[attempt]) - 100ms, 10ms);
    rig.settle();
    EXPECT_EQ(stream_paths(feeds).size(), attempt + 1) << "still waiting";
    rig.advance(100ms, 10ms);
    ASSERT_TRUE(rig.wait_for([&] { return stream_paths(feeds).size() == attempt + 2; }, 20s)) << attempt;
  }
  EXPECT_EQ(stream_paths(feeds), (std::vector<std::string>{"/market/stream", "/stream", "/market/stream", "/stream",
                                                          "/market/stream", "/stream", "/market/stream", "/stream"}));
  EXPECT_TRUE(feed->seeded);
  EXPECT_FALSE(feed->connected);
  // Eight seeds for eight connections: the first try plus one after each of the seven waits.
  EXPECT_EQ(feeds.count("/fapi/v1/ticker/24hr"), feeds.count("/fapi/v1/premiumIndex")) << "a seed before each try";
  EXPECT_EQ(feeds.count("/fapi/v1/ticker/24hr"), 8u);
}

TEST(MarketStream, ALiveDropRetriesTheSameEndpointAndGarbageIsIgnored) {
  FeedRig feeds;
  // Four frames, of which one counts: the first is not JSON, the second has data that is no array,
  // and the third is a good ticker in a binary frame. The pause keeps the connection open long
  // enough for the wait below to see the connected flag before the drop clears it.
  feeds.fake().on_ws("/market/stream", WsScript{.steps = {fakes::ws_send(net::WsFrame::text("not json")),
                                                          fakes::ws_send(net::WsFrame::text(R"({"data":5})")),
                                                          fakes::ws_send(net::WsFrame::binary(ticker_frame("XUSDT", "9"))),
                                                          fakes::ws_send(net::WsFrame::text(ticker_frame("AUSDT", "2.5"))),
                                                          fakes::ws_pause(300ms), fakes::ws_drop()}});
  auto& hub = feeds.start();
  auto feed = std::make_shared<MarketFeed>(LiveRules{});
  kestrune::testing::LogCapture log;
  hub.spawn(run_market_stream(hub, feed));
  auto& rig = feeds.rig();
  ASSERT_TRUE(rig.wait_for([&] { return feed->connected.load(); }, 20s));
  // Read as soon as the flag is seen, so the entry must be on the board by the time connected
  // turns true.
  feed->with_board([](MarketBoard& board) {
    EXPECT_EQ(board.ticks.size(), 1u) << "only the text data frame counts";
    EXPECT_EQ(board.ticks.at("AUSDT").price, 2.5);
  });
  const auto live = fmt::format("info kbw_lib::feeds::market overview feed: market stream live ({})", url0);
  // Each connection adds two lines, live and then the warning, so 2 lines are due after the first
  // and 4 after the second. Both waits are 2 s, because a connection that delivered starts the
  // growth over.
  for (std::size_t connection = 1; connection <= 2; ++connection) {
    ASSERT_TRUE(rig.wait_for([&] { return market_lines(log).size() >= 2 * connection; }, 20s));
    EXPECT_FALSE(feed->connected);
    rig.advance(2s, 10ms);
    ASSERT_TRUE(rig.wait_for([&] { return stream_paths(feeds).size() >= connection + 1; }, 20s));
  }
  const auto paths = stream_paths(feeds);
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 3),
            (std::vector<std::string>{"/market/stream", "/market/stream", "/market/stream"}));
  const auto lines = market_lines(log);
  ASSERT_GE(lines.size(), 4u);
  // Just the first four lines are compared, as the third connection may already have logged its
  // own.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{live, warn_line(2), live, warn_line(2)}));
}

TEST(MarketStream, ThirtySecondsOfSilenceIsAFailure) {
  FeedRig feeds;
  // A script without steps accepts the connection and then sends nothing, so silence is the sole
  // reason to fail.
  feeds.fake().on_ws("/market/stream", WsScript{});
  feeds.fake().on_ws("/stream", WsScript{});
  auto& hub = feeds.start();
  auto feed = std::make_shared<MarketFeed>(LiveRules{});
  kestrune::testing::LogCapture log;
  hub.spawn(run_market_stream(hub, feed));
  auto& rig = feeds.rig();
  ASSERT_TRUE(rig.wait_for([&] { return stream_paths(feeds).size() == 1; }, 20s));
  rig.settle();  // the client's side of the handshake
  // 29.5 s of silence must pass without a warning; the next second takes the total to 30.5 s, past
  // the limit.
  rig.advance(29500ms, 10ms);
  rig.settle();
  EXPECT_TRUE(market_lines(log).empty());
  rig.advance(1000ms, 10ms);
  ASSERT_TRUE(rig.wait_for([&] { return !market_lines(log).empty(); }, 20s));
  EXPECT_EQ(market_lines(log), std::vector<std::string>{warn_line(2)});
  EXPECT_FALSE(feed->connected);
  rig.advance(2s, 10ms);
  ASSERT_TRUE(rig.wait_for([&] { return stream_paths(feeds).size() == 2; }, 20s));
  // A silent endpoint never delivered, so the task moves on to the other path, as it does after a
  // refusal.
  EXPECT_EQ(stream_paths(feeds).back(), "/stream");
}

TEST(MarketStream, RestSeedFillsTheBoardLeniently) {
  FeedRig feeds;
  // One bad row must not spoil the rest: a zero price, an unreadable one and a missing one are
  // each skipped, and AUSDT still gets in.
  feeds.fake().on("/fapi/v1/ticker/24hr", FakeReply{.body = R"([
    {"symbol":"AUSDT","lastPrice":"2","priceChangePercent":"1","quoteVolume":"3","closeTime":99999999999999},
    {"symbol":"BUSDT","lastPrice":"0"},{"symbol":"CUSDT","lastPrice":"abc"},{"symbol":"DUSDT"}])"});
  feeds.fake().on("/fapi/v1/premiumIndex", FakeReply{.body = R"([
    {"symbol":"AUSDT","lastFundingRate":"0.0001","nextFundingTime":1700003600000},
    {"symbol":"EUSDT","lastFundingRate":"0.0002","nextFundingTime":1700003600000}])"});
  auto& hub = feeds.start();
  MarketFeed feed(LiveRules{});
  feeds.rig().run(seed_market_board(hub, feed));
  const auto now = feeds.rig().now_ms();
  feed.with_board([&](MarketBoard& board) {
    EXPECT_EQ(board.ticks.size(), 2u);
    // The entry takes the current time instead, since a future time would keep it fresh for too
    // long.
    EXPECT_EQ(board.ticks.at("AUSDT").ts, now) << "a close time in the future";
    EXPECT_EQ(board.ticks.at("AUSDT").funding, 0.0001);
    EXPECT_EQ(board.ticks.at("EUSDT").price, 0) << "funding alone";
    // EUSDT is on the board but has no price, so AUSDT is the single row.
    EXPECT_EQ(types::write_json(build_market_board(board, now).at("rows")),
              R"([["AUSDT",2.0,1.0,3.0,0.0001,1700003600000,8.0,false]])");
  });
}

TEST(MarketStream, SymbolSetsReplaceOnlyOnAUsableAnswer) {
  FeedRig feeds;
  const auto info = R"({"symbols":[{"symbol":"TSLAUSDT","contractType":"TRADIFI_PERPETUAL","baseAsset":"TSLA"},
                                   {"symbol":"BTCUSDT","contractType":"PERPETUAL","baseAsset":"BTC"}]})";
  feeds.fake().on("/fapi/v1/exchangeInfo", FakeReply{.body = info});
  feeds.fake().on("/fapi/v1/fundingInfo", FakeReply{.body = R"([{"symbol":"BTCUSDT","fundingIntervalHours":4}])"});
  auto& hub = feeds.start();
  MarketFeed feed(LiveRules{});
  // Number of tradfi symbols, then the funding interval of BTCUSDT. An interval of 4 differs from
  // the default of 8, so a lost entry would show.
  const auto sets = [&] {
    return feed.with_board([](MarketBoard& board) {
      return fmt::format("{} {}", board.tradfi.size(), board.funding_hours_of("BTCUSDT"));
    });
  };
  feeds.rig().run(refresh_symbol_sets_once(hub, feed));
  EXPECT_EQ(sets(), "1 4");
  // The refresh also feeds the shared TradfiCache, not just this feed's board.
  EXPECT_TRUE(types::TradfiCache::instance().class_of("TSLAUSDT").has_value());

  feeds.fake().on("/fapi/v1/exchangeInfo", FakeReply{.status = 400, .body = "{}"});
  feeds.fake().on("/fapi/v1/fundingInfo", FakeReply{.body = "[{\"symbol\":\"BTCUSDT\"}]"});
  feeds.rig().run(refresh_symbol_sets_once(hub, feed));
  EXPECT_EQ(sets(), "1 4") << "a failure and an answer without usable rows keep what was there";

  // This answer succeeds, unlike the 400 above, so it replaces the set even though it names no
  // symbols. The funding reply is still the unusable one, so the 4 stays.
  feeds.fake().on("/fapi/v1/exchangeInfo", FakeReply{.body = R"({"serverTime":1})"});
  feeds.rig().run(refresh_symbol_sets_once(hub, feed));
  EXPECT_EQ(sets(), "0 4") << "no symbols array empties the set";
}

}  // namespace
}  // namespace kestrune::feeds
