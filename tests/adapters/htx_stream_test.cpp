/*
 * Checks HTX trade streaming in three steps: the session settings as exact texts, the frame parser
 * on hand-built frames, and a whole session against a fake server. The parser tests turn JSON rows
 * into frames, gzipped or plain, and compare the trades and replies that come out. The session
 * test adds a stubbed REST answer for the contract size and a scripted WebSocket, then reads back
 * what the client sent. The sample row and its expected trade are shared by these tests, so
 * changing one means changing the other.
 */
#include "adapters/tier2/htx_stream.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/tier2/htx_adapter.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/recording_rest.hpp"
#include "net/inflate.hpp"
#include "net/net_overrides.hpp"
#include "support/expect_trades.hpp"
#include "support/virtual_stream.hpp"
#include "support/parse_frame.hpp"

namespace kestrune::adapters::htx_stream_test {
namespace {

using namespace std::chrono_literals;
using net::WsFrame;
using types::Trade;
using types::VenueId;

// Each instrument pairs the venue's own name with a size factor and the common symbol. The
// subscribe texts use only the venue's name, one text an instrument in the order given, and are
// compared byte for byte, so reordering the JSON keys breaks the test.
TEST(HtxStream, SessionSettings) {
  const StreamInstruments instruments{{"BTC-USDT", {0.001, "BTCUSDT"}}, {"ETH-USDT", {0.01, "ETHUSDT"}}};
  const auto swap = htx_stream_config(false, instruments);
  EXPECT_EQ(swap.url, "wss://api.hbdm.com/linear-swap-ws");
  EXPECT_EQ(swap.subscribe, (std::vector<std::string>{R"({"id":"BTC-USDT","sub":"market.BTC-USDT.trade.detail"})",
                                                      R"({"id":"ETH-USDT","sub":"market.ETH-USDT.trade.detail"})"}));
  EXPECT_FALSE(swap.ping) << "HTX pings; the client only answers";
  EXPECT_EQ(swap.idle, 60s);
  EXPECT_EQ(htx_stream_config(true, {{"btcusdt", {1, "BTCUSDT"}}}).url, "wss://api.huobi.pro/ws");
}

// The rows go in verbatim between the array brackets, so a caller can pass one row, several joined
// by commas, or junk. The outer "ts" is 2 ms later than the sample row's, which shows up if a
// parser takes the trade time from the envelope.
std::string message(std::string_view rows, std::string_view channel = "market.BTC-USDT.trade.detail") {
  return fmt::format(R"({{"ch":"{}","ts":1630994963175,"tick":{{"id":1,"ts":1630994963173,"data":[{}]}}}})", channel, rows);
}

// Sizes here are already in base units, and side is 0 for a buy and 1 for a sell.
Trade htx_trade(std::string symbol, double px, double sz, std::int64_t ts, std::int64_t id, std::uint8_t side,
                bool spot = false) {
  return {.symbol = std::move(symbol), .px = px, .sz = sz, .ts = ts, .id = id, .spot = spot, .side = side,
          .venue = VenueId::htx};
}

constexpr std::string_view sell_row = R"({"amount":2,"ts":1630994963173,"id":100000,"price":52648.6,"direction":"sell"})";
// Two contracts at 0.001 make 0.002. This holds only for parsers built with that factor.
const Trade sell_trade = htx_trade("BTCUSDT", 52648.6, 0.002, 1'630'994'963'173, 100'000, 1);

struct FrameCase {
  std::string_view name;
  std::string frame;
  // Empty when the frame must be dropped.
  std::vector<Trade> want;
};

// Runs each case twice, as a gzipped frame and as plain text, and wants the same trades from both.
// One parser serves the whole list, so a malformed frame must leave it fit for the next. Cases
// that expect a reply don't belong here, as replies must be empty.
void expect_frames(FrameParser& parser, bool spot, const std::vector<FrameCase>& cases) {
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    for (const auto& frame : {fakes::gzip_frame(test.frame), WsFrame::text(test.frame)}) {
      const auto parsed = testing::parse_frame(parser, frame, spot);
      testing::expect_trades(parsed.trades, test.want);
      EXPECT_TRUE(parsed.replies.empty());
    }
  }
}

// A swap session of BTCUSDT at 0.001 a contract.
TEST(HtxStream, SwapFrames) {
  auto parser = htx_frame_parser({{"BTC-USDT", {0.001, "BTCUSDT"}}});
  // "quantity" is taken as base units and wins over "amount": 0.0025 stays, where 2 contracts
  // would give 0.002. A null one falls back to the amount. Absent prices, times and ids read as 0
  // and the row still counts, but a side other than lower-case buy or sell drops it. An id that is
  // a float, or 9223372036854775808, one past the signed 64-bit maximum, becomes 0 instead of a
  // wrapped or rounded number.
  expect_frames(parser, false, {
      {"contracts_in_base_units", message(sell_row), {sell_trade}},
      {"quantity_takes_precedence", message(R"({"amount":2,"quantity":0.0025,"direction":"sell","price":1,"ts":2,"id":3})"),
       {htx_trade("BTCUSDT", 1, 0.0025, 2, 3, 1)}},
      {"quantity_null", message(R"({"amount":2,"quantity":null,"direction":"buy"})"), {htx_trade("BTCUSDT", 0, 0.002, 0, 0, 0)}},
      // The swaps name a trade by "id" on both roads.
      {"swap_id_is_id", message(R"({"direction":"buy","tradeId":7,"id":9})"), {htx_trade("BTCUSDT", 0, 0, 0, 9, 0)}},
      {"id_a_float", message(R"({"direction":"buy","id":1.3700544510935929e+26})"), {htx_trade("BTCUSDT", 0, 0, 0, 0, 0)}},
      {"id_past_the_signed_range", message(R"({"direction":"buy","id":9223372036854775808})"),
       {htx_trade("BTCUSDT", 0, 0, 0, 0, 0)}},
      {"rows_in_order", message(fmt::format(R"({},{{"direction":"buy","amount":1,"id":5}})", sell_row)),
       {sell_trade, htx_trade("BTCUSDT", 0, 0.001, 0, 5, 0)}},
      {"side_capitalised", message(R"({"direction":"Sell","amount":1})"), {}},
      {"rows_of_every_kind", message(fmt::format(R"(1,"x",null,[],{})", sell_row)), {sell_trade}},
      // Only the trade channels the session subscribed give trades.
      {"unsubscribed_contract_dropped", message(sell_row, "market.SOL-USDT.trade.detail"), {}},
      {"channel_in_other_case", message(sell_row, "market.btc-usdt.trade.detail"), {}},
      {"kline_channel", message(sell_row, "market.BTC-USDT.kline.1min"), {}},
      {"channel_prefix_only", message(sell_row, "market.BTC-USDT.trade"), {}},
      {"channel_without_dots", message(sell_row, "x"), {}},
      {"no_channel", R"({"tick":{"data":[{"direction":"buy"}]}})", {}},
      {"subscribe_answer", R"({"id":"BTC-USDT","status":"ok","subbed":"market.BTC-USDT.trade.detail","ts":1})", {}},
      {"tick_data_not_array", R"({"ch":"market.BTC-USDT.trade.detail","tick":{"data":{"direction":"buy"}}})", {}},
      {"not_json", "{{{", {}},
  });
}

// Spot rows keep their own amount, and name a trade by "tradeId": their "id" is a float past 2^64.
TEST(HtxStream, SpotFrames) {
  // The factor 0.5 is there to be ignored: an amount of 2 must stay 2, not become 1.
  auto parser = htx_frame_parser({{"btcusdt", {0.5, "BTCUSDT"}}});
  const std::string_view row =
      R"({"amount":2,"quantity":9,"ts":5,"id":1.3700544510935929e+26,"price":3,"direction":"buy","tradeId":4})";
  // The "quantity" of 9 is passed over too, unlike on swaps. Without a "tradeId" the id is 0, even
  // where "id" is a small whole number such as 7.
  expect_frames(parser, true, {
      {"own_amount", message(row, "market.btcusdt.trade.detail"), {htx_trade("BTCUSDT", 3, 2, 5, 4, 0, true)}},
      {"no_trade_id", message(R"({"amount":2,"id":7,"direction":"buy"})", "market.btcusdt.trade.detail"),
       {htx_trade("BTCUSDT", 0, 2, 0, 0, 0, true)}},
      {"unsubscribed_pair_dropped", message(row, "market.ethusdt.trade.detail"), {}},
  });
}

TEST(HtxStream, PingsAreAnsweredAndBadFramesDropped) {
  auto parser = htx_frame_parser({{"BTC-USDT", {0.001, "BTCUSDT"}}});
  // The ping's value comes back as it was sent, in both frame kinds: a number stays a number, and
  // the text "x" below stays quoted.
  for (const auto& frame : {fakes::gzip_frame(R"({"ping":1492420473027})"), WsFrame::text(R"({"ping":1492420473027})")}) {
    const auto parsed = testing::parse_frame(parser, frame, false);
    EXPECT_TRUE(parsed.trades.empty());
    EXPECT_EQ(parsed.replies, std::vector<WsFrame>{WsFrame::text(R"({"pong":1492420473027})")});
  }
  EXPECT_EQ(testing::parse_frame(parser, fakes::gzip_frame(R"({"ping":"x"})"), false).replies, std::vector<WsFrame>{WsFrame::text(R"({"pong":"x"})")});
  // A frame that inflates past the cap, one that is not gzip and one cut short give nothing.
  const auto bomb = fakes::gzip_frame(message(std::string(net::max_inflated_bytes, ' ')));
  // Raw gzip bytes, kept apart from a frame so that they can be cut in half below.
  const auto gz = fakes::gzip(message(sell_row));
  // The second frame holds a valid message without gzip, so a binary frame must not be read as
  // plain JSON when inflating fails.
  for (const auto& frame : {bomb, WsFrame::binary(message(sell_row)), WsFrame::binary(gz.substr(0, gz.size() / 2))}) {
    const auto parsed = testing::parse_frame(parser, frame, false);
    EXPECT_TRUE(parsed.trades.empty());
    EXPECT_TRUE(parsed.replies.empty());
  }
  // Reuses the parser that has just refused three frames, so no half-finished inflate state may
  // carry over.
  EXPECT_EQ(testing::parse_frame(parser, fakes::gzip_frame(message(sell_row)), false).trades.size(), 1U) << "the parser goes on";
}

// A swap session: the contract size is learnt before connecting, one text a contract goes out, HTX's ping is
// answered without a ping of the client's own, and trades arrive in base units.
TEST(HtxStream, SessionAnswersPingsAndDelivers) {
  fakes::FakeServer fake({.hosts = {"api.hbdm.com"}});
  // Points the venue's host and port at the fake server. It has to be in place before the session
  // connects, and it is cleared again below because it is set outside the test's own objects.
  net::set_net_overrides(fake.overrides_for({"api.hbdm.com:443"}));
  fake.on_ws("/linear-swap-ws",
             fakes::WsScript{.steps = {fakes::ws_send(fakes::gzip_frame(R"({"ping":1492420473027})")),
                                       fakes::ws_send(fakes::gzip_frame(message(sell_row)))}});
  // Gives the same contract answer whatever the URL; its 0.001 turns the 2 contracts of the sample
  // row into 0.002.
  auto rest = std::make_shared<fakes::RecordingRest>([](const std::string&, std::size_t) -> JsonAnswer {
    return boost::json::parse(R"({"status":"ok","data":[{"contract_size":0.001,"price_tick":0.1}]})");
  });
  const auto adapter = std::make_shared<HtxAdapter>(rest);
  testing::VirtualStream session([&](StreamSink sink) { return adapter->stream(false, {"BTCUSDT"}, std::move(sink)); });
  const auto texts = [&] { return testing::text_payloads(fake.ws_received()); };
  ASSERT_TRUE(session.pass_subscribe_pauses([&] { return texts().size(); }, 1));
  // Waits for both the trade and the second text, since the pong may still be on its way when the
  // trade arrives.
  ASSERT_TRUE(session.run_until([&] { return session.trades() == 1 && texts().size() == 2; }));
  net::set_net_overrides({});
  EXPECT_EQ(texts(), (std::vector<std::string>{R"({"id":"BTC-USDT","sub":"market.BTC-USDT.trade.detail"})",
                                               R"({"pong":1492420473027})"}));
  EXPECT_EQ(rest->requests().size(), 1U);
  // The trade is the second item; the first is not a trade, as the session counted only one.
  EXPECT_EQ(std::get<Trade>(session.items()[1]), sell_trade);
  // No result yet means that the run is still going after the trade.
  EXPECT_FALSE(session.result());
}

}  // namespace
}  // namespace kestrune::adapters::htx_stream_test
