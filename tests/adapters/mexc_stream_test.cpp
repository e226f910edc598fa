/*
 * Tests the MEXC trade stream at three levels: the session settings made from a set of contracts,
 * the parser that turns one WebSocket frame into trades, and the adapter's stream call against a
 * fake server in virtual time. The set of contracts ties them together, since each entry pairs a
 * MEXC name with its contract size and hub symbol; subscriptions use the name, and trades are
 * scaled and renamed by the rest. One sample deal and its expected trade serve both the parser and
 * the session tests.
 */
#include "adapters/tier2/mexc_stream.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/tier2/mexc_adapter.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/recording_rest.hpp"
#include "net/net_overrides.hpp"
#include "support/expect_trades.hpp"
#include "support/virtual_stream.hpp"
#include "support/parse_frame.hpp"

namespace kestrune::adapters::mexc_stream_test {
namespace {

using namespace std::chrono_literals;
using net::WsFrame;
using types::Trade;
using types::VenueId;

TEST(MexcStream, SessionSettings) {
  // Each entry gives the MEXC name, then the base units in one contract and the hub symbol. Every
  // entry yields one subscribe text, in the same order.
  const StreamInstruments instruments{{"BTC_USDT", {0.0001, "BTCUSDT"}}, {"SILVER_USDT", {1, "XAGUSDT"}}};
  const auto config = mexc_stream_config(instruments);
  EXPECT_EQ(config.url, "wss://contract.mexc.com/edge");
  EXPECT_EQ(config.subscribe, (std::vector<std::string>{R"({"method":"sub.deal","param":{"symbol":"BTC_USDT"}})",
                                                        R"({"method":"sub.deal","param":{"symbol":"SILVER_USDT"}})"}));
  ASSERT_TRUE(config.ping);
  EXPECT_EQ(config.ping->text, R"({"method":"ping"})");
  EXPECT_EQ(config.ping->text.size(), 17U);
  // A ping every 15 s fits several times into the 60 s idle limit.
  EXPECT_EQ(config.ping->interval, 15s);
  EXPECT_EQ(config.idle, 60s);
}

// The data is pasted in raw and stands before the symbol, so the parser meets the rows before it
// can know their contract; the symbol_before_data case covers the other order.
std::string push(std::string_view data, std::string_view symbol = "BTC_USDT", std::string_view channel = "push.deal") {
  return fmt::format(R"({{"channel":"{}","data":{},"symbol":"{}","ts":1587442022003}})", channel, data, symbol);
}

Trade mexc_trade(std::string symbol, double px, double sz, std::int64_t ts, std::uint8_t side) {
  return {.symbol = std::move(symbol), .px = px, .sz = sz, .ts = ts, .id = 0, .spot = false, .side = side,
          .venue = VenueId::mexc};
}

constexpr std::string_view sell_row = R"({"M":1,"O":1,"T":2,"p":6866.5,"t":1587442049632,"v":2})";
// 2 contracts x 0.0001 = 0.0002 base units, and T 2 is side 1.
const Trade sell_trade = mexc_trade("BTCUSDT", 6866.5, 0.0002, 1'587'442'049'632, 1);

TEST(MexcStream, FrameParser) {
  struct Case {
    std::string_view name;
    std::string frame;
    std::vector<Trade> want;
  };
  // A frame or row the parser cannot use gives no trade and does not spoil its neighbours: in
  // rows_of_every_kind four useless elements precede the one good deal, which still comes through.
  const Case cases[] = {
      {"one_object", push(sell_row), {sell_trade}},
      {"array_in_order", push(fmt::format(R"([{},{{"T":1,"p":"1","v":"3","t":"5"}}])", sell_row)),
       {sell_trade, mexc_trade("BTCUSDT", 1, 0.0003, 5, 0)}},
      {"other_codes_dropped", push(R"([{"T":3,"p":1,"v":1},{"p":1,"v":1},{"T":"x"}])"), {}},
      {"symbol_before_data", fmt::format(R"({{"symbol":"BTC_USDT","channel":"push.deal","data":{}}})", sell_row), {sell_trade}},
      // Neither its hub name nor its contract size is known.
      {"contract_outside_the_session", push(sell_row, "ETH_USDT"), {}},
      {"symbol_not_text", fmt::format(R"({{"channel":"push.deal","data":{},"symbol":7}})", sell_row), {}},
      {"data_missing", R"({"channel":"push.deal","symbol":"BTC_USDT"})", {}},
      {"data_text", push(R"("x")"), {}},
      {"rows_of_every_kind", push(fmt::format(R"([1,"x",null,[],{}])", sell_row)), {sell_trade}},
      {"other_channel", push(sell_row, "BTC_USDT", "push.ticker"), {}},
      {"subscribe_answer", R"({"channel":"rs.sub.deal","data":"success","ts":1587442022003})", {}},
      {"pong", R"({"channel":"pong","data":1587453241453})", {}},
      {"not_json", "{{{", {}},
      {"cut_off", push(sell_row).substr(0, 40), {}},
  };
  // One parser takes all the frames in turn, so each case also shows that the frames before it
  // left nothing behind.
  auto parser = mexc_frame_parser({{"BTC_USDT", {0.0001, "BTCUSDT"}}});
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto parsed = testing::parse_frame(parser, WsFrame::text(test.frame), false);
    testing::expect_trades(parsed.trades, test.want);
    // No frame here calls for a text back to the server, the pong included.
    EXPECT_TRUE(parsed.replies.empty());
  }
  // The same payload that gives a trade as a text frame gives none as a binary one.
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::binary(push(sell_row)), false).trades.empty());
}

// Joins an adapter with recorded REST answers to a fake WebSocket server that takes the place of
// the MEXC host.
struct MexcSession : ::testing::Test {
  fakes::FakeServer fake{{.hosts = {"contract.mexc.com"}}};
  std::shared_ptr<fakes::RecordingRest> rest = std::make_shared<fakes::RecordingRest>();
  std::shared_ptr<MexcAdapter> adapter = std::make_shared<MexcAdapter>(rest);

  void SetUp() override { net::set_net_overrides(fake.overrides_for({"contract.mexc.com:443"})); }
  // The overrides are set outside the fixture's own objects. Clearing them here, while the fake
  // server still exists, keeps later tests from being led to a server that is gone.
  void TearDown() override { net::set_net_overrides({}); }
};

// A symbol given twice subscribes once; its size is learnt before connecting and deals arrive in base units.
TEST_F(MexcSession, SubscribesOnceAndDelivers) {
  rest->answer([](const std::string&, std::size_t) -> JsonAnswer {
    return boost::json::parse(R"({"data":{"contractSize":0.0001}})");
  });
  fake.on_ws("/edge", fakes::WsScript{.steps = {fakes::ws_send(WsFrame::text(push(sell_row)))}});
  testing::VirtualStream session(
      [&](StreamSink sink) { return adapter->stream(false, {"BTCUSDT", "BTCUSDT"}, std::move(sink)); });
  const auto texts = [&] { return testing::text_payloads(fake.ws_received()); };
  // The single subscription has to reach the server first; virtual time then runs on until the
  // deal has been delivered and the ping has arrived as the second text.
  ASSERT_TRUE(session.pass_subscribe_pauses([&] { return texts().size(); }, 1));
  ASSERT_TRUE(session.run_until([&] { return session.trades() == 1 && texts().size() == 2; }));
  EXPECT_EQ(texts(), (std::vector<std::string>{R"({"method":"sub.deal","param":{"symbol":"BTC_USDT"}})",
                                               R"({"method":"ping"})"}));
  EXPECT_EQ(rest->requests().size(), 1U) << "the second BTCUSDT finds the size learnt";
  // The trade is the second item; with one trade counted in all, the item before it is of another
  // kind.
  EXPECT_EQ(std::get<Trade>(session.items()[1]), sell_trade);
}

TEST_F(MexcSession, SpotAndUnknownSizesFailBeforeConnecting) {
  // The detail answer is an object without a contractSize, so the contract is known but its size
  // is not.
  rest->answer([](const std::string&, std::size_t) -> JsonAnswer { return boost::json::parse(R"({"data":{}})"); });
  struct Case {
    bool spot;
    std::string error;
  };
  const Case cases[] = {{true, "mexc spot stream: not supported on this venue (TODO)"},
                        {false, "mexc: unknown contract size for BTC_USDT"}};
  for (const auto& test : cases) {
    testing::VirtualStream session(
        [&](StreamSink sink) { return adapter->stream(test.spot, {"BTCUSDT"}, std::move(sink)); });
    ASSERT_TRUE(session.run_until([&] { return session.result().has_value(); }));
    // The failure is the result of the stream call itself, with the same text for a missing size
    // as the REST operations give.
    EXPECT_EQ(*session.result(), StreamResult(std::unexpected(test.error)));
  }
  // The one request belongs to the second case.
  EXPECT_EQ(rest->requests().size(), 1U) << "spot asks nothing";
  EXPECT_EQ(fake.connections(), 0U);
}

}  // namespace
}  // namespace kestrune::adapters::mexc_stream_test
