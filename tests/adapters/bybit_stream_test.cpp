/*
 * Checks how a Bybit trade session is set up, how its frames become trades, and how a whole
 * session runs against a fake server. Symbols go into subscribe texts of at most ten topics, which
 * the session settings carry along with the ping and idle times. The frame parser maps a topic to
 * an instrument and adds the accepted rows of a frame as trades. The last test joins these steps
 * on a virtual clock, so pauses and ping periods pass only when the test advances time.
 */
#include "adapters/bybit/bybit_stream.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/bybit/bybit_adapter.hpp"
#include "fakes/fake_server.hpp"
#include "net/net_overrides.hpp"
#include "readers/trade_id.hpp"
#include "support/parse_frame.hpp"
#include "support/virtual_stream.hpp"

namespace kestrune::adapters::bybit_stream_test {
namespace {

using namespace std::chrono_literals;
using net::WsFrame;
using types::Trade;

using testing::numbered_symbols;

// Builds the expected text by hand, so the grouping is checked against something other than the
// function under test. A comma goes before each topic but the first: first 20 and count 5 join
// symbols 20 to 24. The range must lie inside symbols, since the index is not checked.
std::string subscribe_text(const std::vector<std::string>& symbols, std::size_t first, std::size_t count) {
  std::string topics;
  for (std::size_t index = first; index < first + count; ++index) {
    topics += fmt::format(R"({}"publicTrade.{}")", index == first ? "" : ",", symbols[index]);
  }
  return fmt::format(R"({{"args":[{}],"op":"subscribe"}})", topics);
}

TEST(BybitStream, SubscribeTextsGroupTenTopics) {
  EXPECT_EQ(bybit_subscribe_texts({"BTCUSDT", "ETHUSDT"}),
            std::vector<std::string>{R"({"args":["publicTrade.BTCUSDT","publicTrade.ETHUSDT"],"op":"subscribe"})"});
  const auto symbols = numbered_symbols(25);
  // 25 symbols fill two texts of ten and leave five for the third, with the input order kept
  // across the split.
  EXPECT_EQ(bybit_subscribe_texts(symbols), (std::vector<std::string>{subscribe_text(symbols, 0, 10),
                                                                       subscribe_text(symbols, 10, 10),
                                                                       subscribe_text(symbols, 20, 5)}));
  EXPECT_EQ(bybit_subscribe_texts(numbered_symbols(10)).size(), 1U) << "ten fit one text";
  EXPECT_EQ(bybit_subscribe_texts(numbered_symbols(11)).size(), 2U);
  // No symbols must give no text at all, not one text with an empty args list.
  EXPECT_TRUE(bybit_subscribe_texts({}).empty());
}

TEST(BybitStream, SessionSettings) {
  const auto perp = bybit_stream_config(false, {"BTCUSDT"});
  EXPECT_EQ(perp.url, "wss://stream.bybit.com/v5/public/linear");
  EXPECT_EQ(perp.subscribe, bybit_subscribe_texts({"BTCUSDT"}));
  ASSERT_TRUE(perp.ping);
  EXPECT_EQ(perp.ping->interval, 20s);
  EXPECT_EQ(perp.ping->text, R"({"op":"ping"})");
  EXPECT_EQ(perp.ping->text.size(), 13U);
  EXPECT_EQ(perp.idle, 60s);
  EXPECT_EQ(bybit_stream_config(true, {"BTCUSDT"}).url, "wss://stream.bybit.com/v5/public/spot");
}

// Expected ids go through the same reader as the venue's text ids, so a case states the text and
// not the number it turns into. An empty text stands for a trade without an id.
std::int64_t id_of(std::string_view text) {
  return readers::text_trade_id(text);
}

// Builds an expected linear trade: spot is fixed to false, matching the flag the frame cases pass
// to the parser. Side 0 is a buy and 1 a sell.
Trade trade(std::string symbol, double px, double sz, std::int64_t ts, std::string_view id, std::uint8_t side) {
  return {.symbol = std::move(symbol), .px = px, .sz = sz, .ts = ts, .id = id_of(id), .spot = false, .side = side,
          .venue = types::VenueId::bybit};
}

// Rows are spliced in as raw JSON, so a case can pass several rows joined by commas, or values
// that are no rows at all.
std::string push(std::string_view rows, std::string_view topic = "publicTrade.BTCUSDT") {
  return fmt::format(R"({{"topic":"{}","type":"snapshot","ts":1672304486868,"data":[{}]}})", topic, rows);
}

constexpr std::string_view buy_row =
    R"({"T":1672304486865,"s":"BTCUSDT","S":"Buy","v":"0.001","p":"16578.50","L":"PlusTick","i":"20f43950-d8dd-5b31-9112-a178eb6023af","BT":false})";
const Trade buy_trade = trade("BTCUSDT", 16578.5, 0.001, 1672304486865, "20f43950-d8dd-5b31-9112-a178eb6023af", 0);

// An empty want means that the frame must give no trades.
struct FrameCase {
  std::string_view name;
  std::string frame;
  std::vector<Trade> want;
};

// Frames as Bybit sends them, and every way one can be wrong: a bad row is skipped, a bad frame gives nothing.
TEST(BybitStream, FrameParser) {
  // Mirrors buy_row in its value kinds: here T is text while v and p are numbers, so the two rows
  // together show that both forms are read. Its own symbol is ETHUSDT, yet the wanted trade is
  // BTCUSDT, after the topic.
  const std::string sell_row = R"({"T":"5","s":"ETHUSDT","S":"Sell","v":2,"p":3.5,"i":"x"})";
  // A row is dropped when its symbol or side is unusable, but a bad price only reads as 0. The
  // cut_off frame lacks just its last brace, after a complete row, and still gives nothing, so
  // rows count only once the whole frame has parsed. Out-of-range numbers saturate: 1e400 becomes
  // infinity as a price and the largest 64-bit integer as a time.
  const FrameCase cases[] = {
      {"push", push(buy_row), {buy_trade}},
      {"two_rows_in_order", push(fmt::format("{},{}", buy_row, sell_row)),
       {buy_trade, trade("BTCUSDT", 3.5, 2, 5, "x", 1)}},
      {"members_in_any_order", fmt::format(R"({{"data":[{}],"ts":1,"topic":"publicTrade.BTCUSDT"}})", buy_row),
       {buy_trade}},
      // The topic names the instrument, whatever a row's "s" says.
      {"symbol_is_the_topics", push(buy_row, "publicTrade.ETHUSDT"),
       {trade("ETHUSDT", 16578.5, 0.001, 1672304486865, "20f43950-d8dd-5b31-9112-a178eb6023af", 0)}},
      {"topic_not_subscribed", push(buy_row, "publicTrade.SOLUSDT"), {}},
      {"topic_in_other_case", push(buy_row, "publicTrade.btcusdt"), {}},
      {"tickers_topic", push(buy_row, "tickers.BTCUSDT"), {}},
      {"topic_prefix_only", push(buy_row, "publicTrade"), {}},
      {"topic_too_short", push(buy_row, "publicTrad"), {}},
      {"topic_not_text", fmt::format(R"({{"topic":7,"data":[{}]}})", buy_row), {}},
      {"no_topic", fmt::format(R"({{"data":[{}]}})", buy_row), {}},
      {"lower_case_side_skipped", push(fmt::format(R"({{"s":"X","S":"buy"}},{})", buy_row)), {buy_trade}},
      {"missing_symbol_skipped", push(fmt::format(R"({{"S":"Buy","p":"1"}},{})", buy_row)), {buy_trade}},
      {"symbol_not_text_skipped", push(R"({"s":1,"S":"Buy"})"), {}},
      {"side_not_text_skipped", push(R"({"s":"X","S":true})"), {}},
      {"price_not_a_number", push(R"({"s":"BTCUSDT","S":"Sell","p":"abc","v":"1","T":1,"i":"a"})"),
       {trade("BTCUSDT", 0, 1, 1, "a", 1)}},
      {"missing_numbers_read_zero", push(R"({"s":"BTCUSDT","S":"Buy"})"), {trade("BTCUSDT", 0, 0, 0, "", 0)}},
      // Without a text id the trade has none, so the hub tells duplicates by content.
      {"id_not_text", push(R"({"s":"BTCUSDT","S":"Buy","i":12345})"), {trade("BTCUSDT", 0, 0, 0, "", 0)}},
      {"id_empty", push(R"({"s":"BTCUSDT","S":"Buy","i":""})"), {trade("BTCUSDT", 0, 0, 0, "", 0)}},
      {"rows_that_are_no_objects", push(fmt::format(R"(1,"x",null,[],{})", buy_row)), {buy_trade}},
      {"data_not_array", R"({"topic":"publicTrade.BTCUSDT","data":{"s":"BTCUSDT","S":"Buy"}})", {}},
      {"no_data", R"({"topic":"publicTrade.BTCUSDT"})", {}},
      {"subscribe_answer", R"({"success":true,"ret_msg":"","conn_id":"abc","req_id":"","op":"subscribe"})", {}},
      {"pong", R"({"success":true,"ret_msg":"pong","conn_id":"abc","op":"ping"})", {}},
      {"not_json", "{{{ garbage", {}},
      {"array", "[1,2]", {}},
      {"empty", "", {}},
      {"cut_off", push(buy_row).substr(0, push(buy_row).size() - 1), {}},
      {"cut_inside_a_row", push(buy_row).substr(0, 90), {}},
      {"trailing_garbage", push(buy_row) + "}", {}},
      {"escaped_symbol", push(R"({"s":"BTC\u0055SDT","S":"Buy"})"), {trade("BTCUSDT", 0, 0, 0, "", 0)}},
      {"huge_numbers_saturate",
       push(R"({"s":"BTCUSDT","S":"Buy","T":1e400,"p":1e400,"v":"-1e400","i":"a"})"),
       {trade("BTCUSDT", std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              std::numeric_limits<std::int64_t>::max(), "a", 0)}},
  };
  // One parser serves all the cases in turn, so anything a broken frame left behind would show up
  // in a later one. It knows two symbols, which is why the SOLUSDT topic gives nothing.
  auto parser = bybit_frame_parser(same_name_instruments({"BTCUSDT", "ETHUSDT"}));
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto parsed = testing::parse_frame(parser, WsFrame::text(test.frame), false);
    EXPECT_EQ(parsed.trades, test.want);
    EXPECT_TRUE(parsed.replies.empty());
  }
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::binary(push(buy_row)), false).trades.empty()) << "binary frames give nothing";
  // The spot flag comes from the call and not from the parser, so the same parser marks this trade
  // as spot.
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::text(push(buy_row)), true).trades.front().spot);
}

// A linear session for 25 symbols over the fake host: three subscribe texts byte for byte, each followed by
// its pause, then Connected, a ping at once and one every 20 s, and the pushes' trades in order.
TEST(BybitStream, SessionSubscribesPingsAndDelivers) {
  fakes::FakeServer fake({.hosts = {"stream.bybit.com"}});
  // Must be in place before the session opens, since it leads the venue's address to the fake
  // server.
  net::set_net_overrides(fake.overrides_for({"stream.bybit.com:443"}));
  // BTCUSDT comes after 24 numbered symbols, so it is the fifth topic of the third text, and the
  // pushes for it need the last group to be known as well.
  auto symbols = numbered_symbols(24);
  symbols.emplace_back("BTCUSDT");
  // The four frames give 1, 0, 0 and 2 trades: the pong and the tickers push must pass without
  // effect, and the last push repeats one row, which the session delivers twice.
  fake.on_ws("/v5/public/linear",
             fakes::WsScript{.steps = {fakes::ws_send(WsFrame::text(push(buy_row))),
                                       fakes::ws_send(WsFrame::text(R"({"op":"pong"})")),
                                       fakes::ws_send(WsFrame::text(push(buy_row, "tickers.BTCUSDT"))),
                                       fakes::ws_send(WsFrame::text(push(fmt::format("{},{}", buy_row, buy_row))))}});
  const auto adapter = std::make_shared<BybitAdapter>(nullptr);
  testing::VirtualStream session([&](StreamSink sink) { return adapter->stream(false, symbols, std::move(sink)); });
  const auto texts = [&] { return testing::text_payloads(fake.ws_received()); };
  for (std::size_t sent = 1; sent <= 3; ++sent) {
    // Waiting for the sleeper as well as the text makes sure the pause has begun before time
    // moves; advancing earlier would not count towards it.
    ASSERT_TRUE(session.run_until([&] { return texts().size() == sent && session.sleepers() == 1; })) << sent;
    EXPECT_FALSE(session.connected()) << "the subscribe pause holds Connected back";
    session.advance(60ms);
  }
  // No time is advanced here beyond the last pause, so the fourth text is the ping sent on
  // connecting.
  ASSERT_TRUE(session.run_until([&] { return session.trades() == 3 && texts().size() == 4; }));
  EXPECT_TRUE(session.connected());
  for (const auto period : {1, 2}) {
    session.advance(20s);
    // Each 20 s step adds exactly one ping: five texts after the first, six after the second.
    ASSERT_TRUE(session.run_until([&] { return texts().size() == 4U + period; })) << period;
  }
  const auto wire = texts();
  net::set_net_overrides({});
  // The six texts split into three subscribes and then three pings, which also shows that no ping
  // went out between the subscribes.
  EXPECT_EQ(std::vector<std::string>(wire.begin(), wire.begin() + 3), bybit_subscribe_texts(symbols));
  EXPECT_EQ(std::vector<std::string>(wire.begin() + 3, wire.end()), std::vector<std::string>(3, R"({"op":"ping"})"));
  EXPECT_EQ(fake.requests().front().target, "/v5/public/linear");
  EXPECT_FALSE(session.result()) << "frames without trades never end the session";
}

}  // namespace
}  // namespace kestrune::adapters::bybit_stream_test
