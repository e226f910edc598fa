/*
 * Checks the Bitget trade stream at three levels: the subscribe texts and session settings, the
 * parser that turns one text frame into trades, and a whole session against a fake server. The
 * config tests and the session test share subscribe_texts, so the texts checked in isolation are
 * also the ones expected on the wire. Parser and session tests build their frames with push and
 * compare against buy_trade. The session runs on virtual time, so the ping interval passes without
 * real waiting.
 */
#include "adapters/tier2/bitget_stream.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/tier2/bitget_adapter.hpp"
#include "fakes/fake_server.hpp"
#include "net/net_overrides.hpp"
#include "support/virtual_stream.hpp"
#include "support/parse_frame.hpp"

namespace kestrune::adapters::bitget_stream_test {
namespace {

using namespace std::chrono_literals;
using net::WsFrame;
using types::Trade;

using testing::numbered_symbols;

// Takes the symbols first, the reverse of bitget_stream_config, and keeps just the subscribe part
// of the config.
std::vector<std::string> subscribe_texts(const std::vector<std::string>& symbols, bool spot) {
  return bitget_stream_config(spot, symbols).subscribe;
}

TEST(BitgetStream, SubscribeTextsInGroupsOfFifty) {
  EXPECT_EQ(subscribe_texts({"BTCUSDT"}, false),
            std::vector<std::string>{
                R"({"args":[{"channel":"trade","instId":"BTCUSDT","instType":"USDT-FUTURES"}],"op":"subscribe"})"});
  EXPECT_EQ(subscribe_texts({"BTCUSDT"}, true),
            std::vector<std::string>{R"({"args":[{"channel":"trade","instId":"BTCUSDT","instType":"SPOT"}],"op":"subscribe"})"});
  // 120 symbols split into 50, 50 and 20. The counter runs on across the texts, so the second must
  // begin at S50USDT and the third at S100USDT; a symbol lost or repeated at a group boundary
  // breaks the match.
  const auto texts = subscribe_texts(numbered_symbols(120), false);
  ASSERT_EQ(texts.size(), 3U);
  const std::size_t sizes[] = {50, 50, 20};
  std::size_t next = 0;
  for (std::size_t index = 0; index < texts.size(); ++index) {
    const auto text = boost::json::parse(texts[index]);
    const auto& args = text.at("args").as_array();
    ASSERT_EQ(args.size(), sizes[index]);
    for (const auto& arg : args) {
      EXPECT_EQ(arg.at("instId").as_string(), fmt::format("S{}USDT", next++)) << "in list order";
    }
  }
  // No symbols means no subscribe text at all, not one with an empty args list.
  EXPECT_TRUE(subscribe_texts({}, false).empty());
}

TEST(BitgetStream, SessionSettings) {
  for (const bool spot : {false, true}) {
    const auto config = bitget_stream_config(spot, {"BTCUSDT"});
    EXPECT_EQ(config.url, "wss://ws.bitget.com/v2/ws/public") << "one URL for both markets";
    ASSERT_TRUE(config.ping);
    EXPECT_EQ(config.ping->interval, 25s);
    EXPECT_EQ(config.ping->text, "ping");
    EXPECT_EQ(config.idle, 70s);
  }
}

// The instrument goes in unquoted, which is why the default carries its own quotes and a case can
// pass the bare number 7. Rows are joined by the caller with commas. The instType is USDT-FUTURES
// even in tests that expect spot trades, because the market does not come from the frame.
std::string push(std::string_view rows, std::string_view action = "update", std::string_view inst_id = R"("BTCUSDT")") {
  return fmt::format(R"({{"action":"{}","arg":{{"instType":"USDT-FUTURES","channel":"trade","instId":{}}},"data":[{}],"ts":1}})",
                     action, inst_id, rows);
}

// Side 0 is a buy and 1 a sell. The trade is marked as futures; tests for spot flip the flag on a
// copy.
Trade bitget_trade(std::string symbol, double px, double sz, std::int64_t ts, std::int64_t id, std::uint8_t side) {
  return {.symbol = std::move(symbol), .px = px, .sz = sz, .ts = ts, .id = id, .spot = false, .side = side,
          .venue = types::VenueId::bitget};
}

constexpr std::string_view buy_row = R"({"ts":"1700000000123","price":"101.5","size":"0.25","side":"buy","tradeId":"1234"})";
const Trade buy_trade = bitget_trade("BTCUSDT", 101.5, 0.25, 1'700'000'000'123, 1234, 0);

TEST(BitgetStream, FrameParser) {
  struct Case {
    std::string_view name;
    std::string frame;
    std::vector<Trade> want;
  };
  // The cases fall into two kinds. A frame with the wrong action, channel, instrument or shape is
  // dropped whole, and key order makes no difference. Inside an accepted frame rows are judged one
  // by one: a row that is no object or has an unknown side is skipped while its neighbours
  // survive, and an unreadable number becomes 0 without costing the trade. So "1.5" as ts gives 0,
  // and an id of 2^64 gives id 0.
  const Case cases[] = {
      {"update", push(buy_row), {buy_trade}},
      {"rows_in_order", push(fmt::format(R"({},{{"side":"sell","price":3,"size":2,"ts":4,"tradeId":5}})", buy_row)),
       {buy_trade, bitget_trade("BTCUSDT", 3, 2, 4, 5, 1)}},
      {"snapshot_gives_nothing", push(buy_row, "snapshot"), {}},
      {"no_action", fmt::format(R"({{"arg":{{"channel":"trade","instId":"BTCUSDT"}},"data":[{}]}})", buy_row), {}},
      {"action_not_text", fmt::format(R"({{"action":1,"arg":{{"channel":"trade","instId":"BTCUSDT"}},"data":[{}]}})", buy_row), {}},
      {"data_before_arg",
       fmt::format(R"({{"data":[{}],"arg":{{"instId":"BTCUSDT","channel":"trade"}},"action":"update"}})", buy_row),
       {buy_trade}},
      // Only the instruments the session subscribed give trades.
      {"inst_id_not_subscribed", push(buy_row, "update", R"("SOLUSDT")"), {}},
      {"inst_id_in_other_case", push(buy_row, "update", R"("btcusdt")"), {}},
      {"inst_id_a_number", push(buy_row, "update", "7"), {}},
      {"inst_id_missing", fmt::format(R"({{"action":"update","arg":{{"channel":"trade"}},"data":[{}]}})", buy_row), {}},
      {"second_instrument", push(buy_row, "update", R"("ETHUSDT")"),
       {bitget_trade("ETHUSDT", 101.5, 0.25, 1'700'000'000'123, 1234, 0)}},
      // An id that is not an exact positive integer leaves the trade to be known by its content.
      {"id_past_the_signed_range", push(R"({"side":"buy","tradeId":"18446744073709551616"})"),
       {bitget_trade("BTCUSDT", 0, 0, 0, 0, 0)}},
      {"id_a_float", push(R"({"side":"buy","tradeId":1234.0})"), {bitget_trade("BTCUSDT", 0, 0, 0, 0, 0)}},
      {"upper_case_side_skipped", push(R"({"side":"Buy","price":"1"})"), {}},
      {"unknown_side_skipped", push(fmt::format(R"({{"side":"close"}},{})", buy_row)), {buy_trade}},
      {"missing_numbers_read_zero", push(R"({"side":"sell"})"), {bitget_trade("BTCUSDT", 0, 0, 0, 0, 1)}},
      {"bad_numbers_read_zero", push(R"({"side":"buy","price":"x","size":{},"ts":"1.5","tradeId":"id"})"),
       {bitget_trade("BTCUSDT", 0, 0, 0, 0, 0)}},
      {"rows_that_are_no_objects", push(fmt::format(R"(1,"buy",null,[],{})", buy_row)), {buy_trade}},
      {"other_channel", fmt::format(R"({{"action":"update","arg":{{"channel":"books","instId":"BTCUSDT"}},"data":[{}]}})", buy_row), {}},
      {"arg_not_object", fmt::format(R"({{"action":"update","arg":"trade","data":[{}]}})", buy_row), {}},
      {"data_not_array", fmt::format(R"({{"action":"update","arg":{{"channel":"trade","instId":"BTCUSDT"}},"data":{}}})", buy_row), {}},
      {"acknowledgement", R"({"event":"subscribe","arg":{"instType":"USDT-FUTURES","channel":"trade","instId":"BTCUSDT"}})", {}},
      {"error_event", R"({"event":"error","code":30001,"msg":"instType:USDT-FUTURES,channel:trade,instId:X doesn't exist"})", {}},
      {"pong", "pong", {}},
      {"not_json", "{{{ garbage", {}},
      {"empty", "", {}},
      {"cut_off", push(buy_row).substr(0, push(buy_row).size() - 1), {}},
      {"trailing_garbage", push(buy_row) + "x", {}},
  };
  // One parser serves the whole table and the two checks after it, so a rejected frame must not
  // spoil the next. It knows two instruments, which is what lets ETHUSDT through and keeps SOLUSDT
  // out.
  auto parser = bitget_frame_parser(same_name_instruments({"BTCUSDT", "ETHUSDT"}));
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto parsed = testing::parse_frame(parser, WsFrame::text(test.frame), false);
    EXPECT_EQ(parsed.trades, test.want);
    // Not even "pong" or an error event makes the parser answer the server.
    EXPECT_TRUE(parsed.replies.empty());
  }
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::binary(push(buy_row)), false).trades.empty()) << "binary frames give nothing";
  // The same futures-labelled frame gives a spot trade when the last argument is true. Calling
  // front() relies on this frame giving a trade, as the "update" case shows.
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::text(push(buy_row)), true).trades.front().spot);
}

// A spot session for 60 symbols: two subscribe texts, each followed by its pause, then Connected, "ping"
// at once and every 25 s, and the updates' trades in order.
TEST(BitgetStream, SessionSubscribesPingsAndDelivers) {
  fakes::FakeServer fake({.hosts = {"ws.bitget.com"}});
  // Must come before the session starts, so that its connection to port 443 of the real host name
  // reaches the fake server.
  net::set_net_overrides(fake.overrides_for({"ws.bitget.com:443"}));
  // 59 numbered symbols plus BTCUSDT make 60, hence two texts of 50 and 10. BTCUSDT has to be in
  // the list, since the scripted trades are for it and unsubscribed instruments are ignored.
  auto symbols = numbered_symbols(59);
  symbols.emplace_back("BTCUSDT");
  // The snapshot and the pong give no trades, the first update gives one and the last gives two,
  // which makes the three awaited below.
  fake.on_ws("/v2/ws/public",
             fakes::WsScript{.steps = {fakes::ws_send(WsFrame::text(push(buy_row, "snapshot"))),
                                       fakes::ws_send(WsFrame::text("pong")),
                                       fakes::ws_send(WsFrame::text(push(buy_row))),
                                       fakes::ws_send(WsFrame::text(push(fmt::format("{},{}", buy_row, buy_row))))}});
  const auto adapter = std::make_shared<BitgetAdapter>(nullptr);
  testing::VirtualStream session([&](StreamSink sink) { return adapter->stream(true, symbols, std::move(sink)); });
  // Reads the server's record anew at each call, so the conditions below can poll it.
  const auto texts = [&] { return testing::text_payloads(fake.ws_received()); };
  ASSERT_TRUE(session.pass_subscribe_pauses([&] { return texts().size(); }, 2));
  // Three texts are the two subscribes and the first ping, sent without waiting for the interval.
  ASSERT_TRUE(session.run_until([&] { return session.trades() == 3 && texts().size() == 3; }));
  EXPECT_TRUE(session.connected());
  // Moves virtual time by exactly one ping interval, which brings the fourth text.
  session.advance(25s);
  ASSERT_TRUE(session.run_until([&] { return texts().size() == 4; }));
  const auto wire = texts();
  // Clears the overrides so that later tests in the process do not reach for this fake server.
  net::set_net_overrides({});
  EXPECT_EQ(std::vector<std::string>(wire.begin(), wire.begin() + 2), subscribe_texts(symbols, true));
  EXPECT_EQ(std::vector<std::string>(wire.begin() + 2, wire.end()), std::vector<std::string>(2, "ping"));
  auto spot_trade = buy_trade;
  spot_trade.spot = true;
  // Index 1 is the first trade, because Connected takes index 0. The trade is spot since the
  // stream was opened with true, although the frame says USDT-FUTURES.
  EXPECT_EQ(std::get<Trade>(session.items()[1]), spot_trade);
  EXPECT_FALSE(session.result());
}

}  // namespace
}  // namespace kestrune::adapters::bitget_stream_test
