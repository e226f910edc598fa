/*
 * Checks Gate's trade stream from its subscribe texts, through the frame parser, to whole sessions
 * against a fake server. Instruments map the venue's name to a multiplier and to the symbol used
 * on the trades; the parser scales sizes with the one and names trades with the other. A session
 * must learn the multipliers over REST before it connects, since the parser cannot size contracts
 * without them. The session tests share a fixture that routes the venue's address to the fake
 * server.
 */
#include "adapters/tier2/gate_stream.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/tier2/gate_adapter.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/recording_rest.hpp"
#include "net/net_overrides.hpp"
#include "support/expect_trades.hpp"
#include "support/virtual_stream.hpp"
#include "types/clock.hpp"
#include "support/parse_frame.hpp"

namespace kestrune::adapters::gate_stream_test {
namespace {

using namespace std::chrono_literals;
using net::WsFrame;
using types::Trade;
using types::VenueId;

TEST(GateStream, SubscribeAndPingTexts) {
  // The clock is in milliseconds and the text in whole seconds: the 999 ms are cut off, not
  // rounded up.
  EXPECT_EQ(gate_subscribe_text("futures.trades", "BTC_USDT", 1'700'000'000'999),
            R"({"channel":"futures.trades","event":"subscribe","payload":["BTC_USDT"],"time":1700000000})");
  // The key is the name Gate uses on the wire; the value holds the multiplier and the symbol that
  // trades carry.
  const StreamInstruments instruments{{"BTC_USDT", {1, "BTCUSDT"}}, {"NAS100_USDT", {1, "US100USDT"}}};
  const auto spot = gate_stream_config(true, instruments, 5'000);
  EXPECT_EQ(spot.url, "wss://api.gateio.ws/ws/v4/");
  // Each contract gets a text of its own, unlike Bybit, where up to ten topics share one.
  EXPECT_EQ(spot.subscribe, (std::vector<std::string>{gate_subscribe_text("spot.trades", "BTC_USDT", 5'000),
                                                      gate_subscribe_text("spot.trades", "NAS100_USDT", 5'000)}));
  ASSERT_TRUE(spot.ping);
  // The subscribe texts are stamped with the time passed in, but the ping is a fixed text sent
  // again and again, so its time stays 0.
  EXPECT_EQ(spot.ping->text, R"({"channel":"spot.ping","time":0})");
  EXPECT_EQ(spot.ping->interval, 15s);
  EXPECT_EQ(spot.idle, 60s);
  const auto futures = gate_stream_config(false, instruments, 5'000);
  EXPECT_EQ(futures.url, "wss://fx-ws.gateio.ws/v4/ws/usdt");
  EXPECT_EQ(futures.subscribe.front(), R"({"channel":"futures.trades","event":"subscribe","payload":["BTC_USDT"],"time":5})");
  EXPECT_EQ(futures.ping->text, R"({"channel":"futures.ping","time":0})");
}

// The result is spliced in as raw JSON, so a case can pass an array of rows, a single row or
// something that is neither. The default channel is the futures one; spot cases must name theirs.
std::string update(std::string_view result, std::string_view channel = "futures.trades", std::string_view event = "update") {
  return fmt::format(R"({{"time":1,"time_ms":1001,"channel":"{}","event":"{}","result":{}}})", channel, event, result);
}

Trade gate_trade(std::string symbol, double px, double sz, std::int64_t ts, std::int64_t id, std::uint8_t side,
                 bool spot = false) {
  return {.symbol = std::move(symbol), .px = px, .sz = sz, .ts = ts, .id = id, .spot = spot, .side = side,
          .venue = VenueId::gate};
}

constexpr std::string_view sell_row =
    R"({"size":-3,"id":27753479,"create_time":1545136464,"create_time_ms":1545136464123,"price":"96.4","contract":"BTC_USDT"})";
// Size -3 at 0.01 a contract: the minus sign makes it a sell, side 1, and the size becomes 0.03.
const Trade sell_trade = gate_trade("BTCUSDT", 96.4, 0.03, 1'545'136'464'123, 27'753'479, 1);

struct FrameCase {
  std::string_view name;
  std::string frame;
  std::vector<Trade> want;
};

// The parser is taken by reference and used for all the cases in order, so a refused frame must
// not disturb those after it. No frame may call for a reply, not even the pong.
void expect_frames(FrameParser& parser, bool spot, const std::vector<FrameCase>& cases) {
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto parsed = testing::parse_frame(parser, WsFrame::text(test.frame), spot);
    testing::expect_trades(parsed.trades, test.want);
    EXPECT_TRUE(parsed.replies.empty());
  }
}

// A futures session of BTCUSDT at 0.01 a contract.
TEST(GateStream, FuturesFrames) {
  auto parser = gate_frame_parser({{"BTC_USDT", {0.01, "BTCUSDT"}}});
  // A result may be one row or an array of rows, and values that are no rows are passed over. The
  // first id case is 2^63, one more than a signed 64-bit integer holds, so it reads as 0, as does
  // an id written as a float; an id in digits as text is accepted. When a row has both names,
  // contract wins over currency_pair: BTC_USDT is subscribed, so the trade is kept.
  expect_frames(parser, false, {
      {"array", update(fmt::format("[{}]", sell_row)), {sell_trade}},
      {"single_object", update(sell_row), {sell_trade}},
      {"rows_in_order", update(fmt::format(R"([{},{{"size":"2","price":"1","create_time":7,"contract":"BTC_USDT"}}])", sell_row)),
       {sell_trade, gate_trade("BTCUSDT", 1, 0.02, 7000, 0, 0)}},
      {"time_ms_null_takes_seconds", update(R"({"size":1,"create_time_ms":null,"create_time":3,"contract":"BTC_USDT"})"),
       {gate_trade("BTCUSDT", 0, 0.01, 3000, 0, 0)}},
      {"size_zero", update(R"({"size":0,"contract":"BTC_USDT"})"), {}},
      {"size_unparsable", update(R"({"size":"x","contract":"BTC_USDT"})"), {}},
      {"size_missing", update(R"({"side":"buy","amount":"1","contract":"BTC_USDT"})"), {}},
      {"size_not_a_number", update(R"({"size":"NaN","contract":"BTC_USDT"})"), {}},
      // Only the contracts the session subscribed give trades.
      {"unsubscribed_contract_dropped", update(R"({"size":-2,"contract":"SOL_USDT"})"), {}},
      // An id that is not an exact positive integer leaves the trade to be known by its content.
      {"id_past_the_signed_range", update(R"({"size":1,"id":9223372036854775808,"contract":"BTC_USDT"})"),
       {gate_trade("BTCUSDT", 0, 0.01, 0, 0, 0)}},
      {"id_a_float", update(R"({"size":1,"id":2.7753479e7,"contract":"BTC_USDT"})"),
       {gate_trade("BTCUSDT", 0, 0.01, 0, 0, 0)}},
      {"id_as_digits", update(R"({"size":1,"id":"27753479","contract":"BTC_USDT"})"),
       {gate_trade("BTCUSDT", 0, 0.01, 0, 27'753'479, 0)}},
      {"contract_before_pair", update(R"({"size":1,"currency_pair":"ETH_USDT","contract":"BTC_USDT"})"),
       {gate_trade("BTCUSDT", 0, 0.01, 0, 0, 0)}},
      {"other_event", update(sell_row, "futures.trades", "subscribe"), {}},
      {"spot_channel", update(sell_row, "spot.trades"), {}},
      {"no_event", fmt::format(R"({{"channel":"futures.trades","result":[{}]}})", sell_row), {}},
      {"result_text", update(R"("x")"), {}},
      {"result_rows_of_every_kind", update(fmt::format(R"([1,"x",null,[],{}])", sell_row)), {sell_trade}},
      {"subscribe_answer", R"({"time":1,"channel":"futures.trades","event":"subscribe","error":null,"result":{"status":"success"}})", {}},
      {"pong", R"({"time":1,"channel":"futures.pong","event":"","error":null,"result":null})", {}},
      {"not_json", "{{{", {}},
      {"cut_off", update(sell_row).substr(0, 60), {}},
  });
  // The same content that gives a trade as text gives none as a binary frame.
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::binary(update(sell_row)), false).trades.empty());
}

TEST(GateStream, SpotFrames) {
  // Spot amounts are in coins already, so the multiplier is 1 and 16.47 arrives unchanged.
  auto parser = gate_frame_parser({{"BTC_USDT", {1, "BTCUSDT"}}});
  // The millisecond time is text with a fraction; the wanted trade has the whole milliseconds,
  // 1606292218213.
  const std::string_view row =
      R"({"id":309143071,"create_time":1606292218,"create_time_ms":"1606292218213.4578","side":"sell","currency_pair":"BTC_USDT","amount":"16.47","price":"0.4705"})";
  // The last case uses the default futures channel, which a spot session must refuse just as a
  // futures session refuses the spot one.
  expect_frames(parser, true, {
      {"update", update(row, "spot.trades"), {gate_trade("BTCUSDT", 0.4705, 16.47, 1'606'292'218'213, 309'143'071, 1, true)}},
      {"unsubscribed_pair_dropped", update(R"({"side":"buy","currency_pair":"ETH_USDT","amount":"2"})", "spot.trades"), {}},
      {"side_capitalised", update(R"({"side":"Buy","currency_pair":"BTC_USDT"})", "spot.trades"), {}},
      {"futures_channel", update(row), {}},
  });
}

// Gives each session test its own server, REST client, clock and adapter. The order of the members
// matters: rest and clock come before adapter, because members are initialised in the order they
// are declared and the adapter is built from both.
struct GateSession : ::testing::Test {
  fakes::FakeServer fake{{.hosts = {"fx-ws.gateio.ws"}}};
  std::shared_ptr<fakes::RecordingRest> rest = std::make_shared<fakes::RecordingRest>();
  // Stands still unless a test moves it, so a text stamped during the session equals one built
  // from the clock afterwards.
  types::ManualClock clock{1'700'000'000'000};
  std::shared_ptr<GateAdapter> adapter = std::make_shared<GateAdapter>(rest, clock);

  void SetUp() override { net::set_net_overrides(fake.overrides_for({"fx-ws.gateio.ws:443"})); }
  // Runs even when an ASSERT has ended the test early, so the overrides do not reach the next
  // test.
  void TearDown() override { net::set_net_overrides({}); }
};

// The multipliers are learnt before connecting, one text a contract goes out stamped with the clock, the
// ping follows, and contracts arrive in base units.
TEST_F(GateSession, LearnsMultipliersSubscribesAndDelivers) {
  // The multipliers differ, 0.01 for BTC_USDT and 1 for the other contract, so scaling with the
  // wrong one would show in the trade's size.
  rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    return boost::json::parse(url.ends_with("BTC_USDT") ? R"({"quanto_multiplier":"0.01"})" : R"({"quanto_multiplier":"1"})");
  });
  fake.on_ws("/v4/ws/usdt", fakes::WsScript{.steps = {fakes::ws_send(WsFrame::text(update(sell_row)))}});
  const std::vector<std::string> symbols{"BTCUSDT", "US100USDT"};
  testing::VirtualStream session([&](StreamSink sink) { return adapter->stream(false, symbols, std::move(sink)); });
  const auto texts = [&] { return testing::text_payloads(fake.ws_received()); };
  // Two symbols mean two subscribe texts, each with its own pause to get through before the
  // session counts as connected.
  ASSERT_TRUE(session.pass_subscribe_pauses([&] { return texts().size(); }, 2));
  // The third text is the ping that follows the two subscribes.
  ASSERT_TRUE(session.run_until([&] { return session.trades() == 1 && texts().size() == 3; }));
  // One contract request for each symbol.
  EXPECT_EQ(rest->requests().size(), 2U);
  EXPECT_EQ(texts(), (std::vector<std::string>{gate_subscribe_text("futures.trades", "BTC_USDT", clock.now_ms()),
                                               gate_subscribe_text("futures.trades", "NAS100_USDT", clock.now_ms()),
                                               R"({"channel":"futures.ping","time":0})"}));
  // The trade is the second item, since Connected comes before it. Its size of 0.03 shows that the
  // multiplier learnt over REST reached the parser.
  EXPECT_EQ(std::get<Trade>(session.items()[1]), sell_trade);
}

// A contract whose multiplier cannot be learnt fails the session before it connects, so the supervisor
// retries after its back-off instead of storing sizes in contracts.
TEST_F(GateSession, UnknownMultiplierFailsBeforeConnecting) {
  // BTC_USDT is answered well and ETH_USDT without a multiplier: one bad contract is enough to
  // fail the whole session.
  rest->answer([](const std::string& url, std::size_t) -> JsonAnswer {
    return boost::json::parse(url.ends_with("BTC_USDT") ? R"({"quanto_multiplier":"0.01"})" : R"({"name":"ETH_USDT"})");
  });
  testing::VirtualStream session(
      [&](StreamSink sink) { return adapter->stream(false, {"BTCUSDT", "ETHUSDT"}, std::move(sink)); });
  // The clock is not advanced, so the failure must come without any wait.
  ASSERT_TRUE(session.run_until([&] { return session.result().has_value(); }));
  EXPECT_EQ(*session.result(), StreamResult(std::unexpected(std::string("gate: unknown multiplier for ETH_USDT"))));
  // The lookup comes before the connection, so the server sees none, and the sink gets nothing,
  // not even Connected.
  EXPECT_EQ(fake.connections(), 0U);
  EXPECT_TRUE(session.items().empty());
}

}  // namespace
}  // namespace kestrune::adapters::gate_stream_test
