/*
 * Checks the OKX trade stream at three levels: the settings and subscribe texts built from a list
 * of symbols, the frame parser fed one frame at a time, and a whole session run by the adapter
 * against a fake server. The parser and session tests share one row and the trade it must become.
 * The session runs on a virtual clock moved by hand, with its websocket routed to the fake server
 * and its instrument requests answered by a recording REST fake.
 */
#include "adapters/okx/okx_stream.hpp"

#include <limits>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/okx/okx_adapter.hpp"
#include "adapters/ws/subscribe_texts.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/recording_rest.hpp"
#include "net/net_overrides.hpp"
#include "support/expect_trades.hpp"
#include "support/virtual_stream.hpp"
#include "support/parse_frame.hpp"

namespace kestrune::adapters::okx_stream_test {
namespace {

using namespace std::chrono_literals;
using net::WsFrame;
using types::Trade;

using testing::numbered_symbols;

std::vector<std::string> subscribe_texts(const std::vector<std::string>& symbols, bool spot) {
  return okx_stream_config(spot, symbols).subscribe;
}

TEST(OkxStream, SubscribeTextsInGroupsOfFifty) {
  // Compared as whole texts, so the key order counts too: args before op, channel before instId. A
  // perpetual gets the -SWAP ending, a spot pair does not.
  EXPECT_EQ(subscribe_texts({"BTCUSDT"}, false),
            std::vector<std::string>{R"({"args":[{"channel":"trades","instId":"BTC-USDT-SWAP"}],"op":"subscribe"})"});
  EXPECT_EQ(subscribe_texts({"BTCUSDT", "ETHUSDC"}, true),
            std::vector<std::string>{R"({"args":[{"channel":"trades","instId":"BTC-USDT"},)"
                                     R"({"channel":"trades","instId":"ETH-USDC"}],"op":"subscribe"})"});
  const auto symbols = numbered_symbols(120);
  const auto texts = subscribe_texts(symbols, false);
  ASSERT_EQ(texts.size(), 3U);
  const std::size_t sizes[] = {50, 50, 20};
  // Runs on across the texts instead of starting again in each, so the second text must begin at
  // S50-USDT-SWAP and the third at S100-USDT-SWAP.
  std::size_t next = 0;
  for (std::size_t index = 0; index < texts.size(); ++index) {
    const auto text = boost::json::parse(texts[index]);
    const auto& args = text.at("args").as_array();
    ASSERT_EQ(args.size(), sizes[index]);
    for (const auto& arg : args) {
      EXPECT_EQ(arg.at("instId").as_string(), fmt::format("S{}-USDT-SWAP", next++)) << "in list order";
    }
  }
  EXPECT_EQ(subscribe_texts(numbered_symbols(50), false).size(), 1U) << "a supervisor's group is one text";
  EXPECT_EQ(subscribe_texts(numbered_symbols(51), false).size(), 2U);
  // No symbols give no text at all, not a text with empty args.
  EXPECT_TRUE(subscribe_texts({}, false).empty());
}

TEST(OkxStream, SessionSettings) {
  const auto config = okx_stream_config(false, {"BTCUSDT"});
  EXPECT_EQ(config.url, "wss://ws.okx.com:8443/ws/v5/public");
  ASSERT_TRUE(config.ping);
  EXPECT_EQ(config.ping->interval, 20s);
  EXPECT_EQ(config.ping->text, "ping");
  EXPECT_EQ(config.idle, 60s);
}

// Pastes the rows into data as they are, so a caller can pass several joined by commas, or things
// that are no rows. The doubled braces are fmt's escape for single ones.
std::string push(std::string_view rows, std::string_view inst_id = "BTC-USDT-SWAP") {
  return fmt::format(R"({{"arg":{{"channel":"trades","instId":"{}"}},"data":[{}]}})", inst_id, rows);
}

// Builds an expected trade. The size is the one after conversion to base units, and side is 0 for
// a buy and 1 for a sell.
Trade okx_trade(std::string symbol, double px, double sz, std::int64_t ts, std::int64_t id, std::uint8_t side,
                bool spot = false) {
  return {.symbol = std::move(symbol), .px = px, .sz = sz, .ts = ts, .id = id, .spot = spot, .side = side,
          .venue = types::VenueId::okx};
}

constexpr std::string_view buy_row =
    R"({"instId":"BTC-USDT-SWAP","tradeId":"123","px":"101.5","sz":"5","side":"buy","ts":"1700000000123","count":"1"})";
// What buy_row becomes with a contract size of 0.01: 5 contracts * 0.01 = 0.05, with price, time
// and id turned from texts into numbers.
const Trade buy_trade = okx_trade("BTCUSDT", 101.5, 0.05, 1'700'000'000'123, 123, 0);

struct FrameCase {
  std::string_view name;
  std::string frame;
  std::vector<Trade> want;
};

// Frames as OKX sends them on a perpetual session of BTCUSDT (0.01 a contract), and every way one can be
// wrong: a bad row is skipped, a bad frame gives nothing.
TEST(OkxStream, FrameParser) {
  // A row needs a known side to be a trade: with the side alone it still gives one, its numbers 0,
  // while "Buy" or "close" gives none. An id counts up to 9223372036854775807; one more no longer
  // fits the signed 64 bits and reads as 0. A frame that is not whole JSON gives nothing, even
  // when only its last brace is gone and the row inside is complete.
  const FrameCase cases[] = {
      {"push_skips_unknown_side", push(fmt::format(R"({},{{"side":"close","sz":"1","px":"1"}})", buy_row)), {buy_trade}},
      {"rows_in_order", push(fmt::format(R"({},{{"side":"sell","sz":2,"px":3,"ts":4,"tradeId":5}})", buy_row)),
       {buy_trade, okx_trade("BTCUSDT", 3, 0.02, 4, 5, 1)}},
      {"data_before_arg", fmt::format(R"({{"data":[{}],"arg":{{"instId":"BTC-USDT-SWAP","channel":"trades"}}}})", buy_row),
       {buy_trade}},
      // Only the instruments the session subscribed give trades.
      {"unsubscribed_instrument", push(buy_row, "ETH-USDT-SWAP"), {}},
      {"unsubscribed_spot_instrument", push(buy_row, "BTC-USDT"), {}},
      {"no_inst_id", fmt::format(R"({{"arg":{{"channel":"trades"}},"data":[{}]}})", buy_row), {}},
      {"inst_id_not_text", fmt::format(R"({{"arg":{{"channel":"trades","instId":7}},"data":[{}]}})", buy_row), {}},
      // An id that is not an exact positive integer leaves the trade to be known by its content.
      {"id_past_the_signed_range", push(R"({"side":"buy","tradeId":"9223372036854775808"})"),
       {okx_trade("BTCUSDT", 0, 0, 0, 0, 0)}},
      {"id_at_the_signed_limit", push(R"({"side":"buy","tradeId":"9223372036854775807"})"),
       {okx_trade("BTCUSDT", 0, 0, 0, std::numeric_limits<std::int64_t>::max(), 0)}},
      {"id_a_float", push(R"({"side":"buy","tradeId":1.5e3})"), {okx_trade("BTCUSDT", 0, 0, 0, 0, 0)}},
      {"id_signed", push(R"({"side":"buy","tradeId":"+77"})"), {okx_trade("BTCUSDT", 0, 0, 0, 0, 0)}},
      {"missing_numbers_read_zero", push(R"({"side":"sell"})"), {okx_trade("BTCUSDT", 0, 0, 0, 0, 1)}},
      {"bad_numbers_read_zero", push(R"({"side":"buy","px":"abc","sz":{},"ts":"1.5","tradeId":"x"})"),
       {okx_trade("BTCUSDT", 0, 0, 0, 0, 0)}},
      {"upper_case_side_skipped", push(R"({"side":"Buy"})"), {}},
      {"rows_that_are_no_objects", push(fmt::format(R"(1,"buy",null,[],{})", buy_row)), {buy_trade}},
      {"acknowledgement", R"({"event":"subscribe","arg":{"channel":"trades","instId":"BTC-USDT-SWAP"},"connId":"a4d3ae55"})", {}},
      {"error_event", R"({"event":"error","code":"60012","msg":"Invalid request","connId":"a4d3ae55"})", {}},
      {"other_channel", fmt::format(R"({{"arg":{{"channel":"books","instId":"BTC-USDT-SWAP"}},"data":[{}]}})", buy_row), {}},
      {"arg_not_object", fmt::format(R"({{"arg":"trades","data":[{}]}})", buy_row), {}},
      {"data_not_array", fmt::format(R"({{"arg":{{"channel":"trades","instId":"BTC-USDT-SWAP"}},"data":{}}})", buy_row), {}},
      {"pong", "pong", {}},
      {"not_json", "{{{ garbage", {}},
      {"empty", "", {}},
      {"cut_off", push(buy_row).substr(0, push(buy_row).size() - 1), {}},
      {"cut_inside_arg", push(buy_row).substr(0, 20), {}},
      {"trailing_garbage", push(buy_row) + "x", {}},
  };
  StreamInstruments instruments{{"BTC-USDT-SWAP", {.contract_size = 0.01, .symbol = "BTCUSDT"}}};
  // One parser reads all the cases in turn, so a broken frame must leave nothing behind that would
  // change the trades of the next.
  auto parser = okx_frame_parser(instruments);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto parsed = testing::parse_frame(parser, WsFrame::text(test.frame), false);
    testing::expect_trades(parsed.trades, test.want);
    EXPECT_TRUE(parsed.replies.empty());
  }
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::binary(push(buy_row)), false).trades.empty()) << "binary frames give nothing";

  // A spot session keeps sizes as they are and marks its trades spot.
  auto spot_parser = okx_frame_parser({{"BTC-USDT", {.contract_size = 1.0, .symbol = "BTCUSDT"}}});
  EXPECT_EQ(testing::parse_frame(spot_parser, WsFrame::text(push(buy_row, "BTC-USDT")), true).trades,
            std::vector<Trade>{okx_trade("BTCUSDT", 101.5, 5, 1'700'000'000'123, 123, 0, true)});
}

// A perpetual session: the instruments are asked for one after another before connecting, the subscribe
// text goes out, "ping" follows Connected at once and then every 20 s, and trades arrive in base units.
TEST(OkxStream, SessionLearnsSizesSubscribesAndPings) {
  fakes::FakeServer fake({.hosts = {"ws.okx.com"}});
  net::set_net_overrides(fake.overrides_for({"ws.okx.com:8443"}));
  // An acknowledgement, a pong and a binary frame come before the two pushes, so a count of two
  // trades also shows that the first three gave none.
  fake.on_ws("/ws/v5/public",
             fakes::WsScript{.steps = {fakes::ws_send(WsFrame::text(
                                           R"({"event":"subscribe","arg":{"channel":"trades","instId":"BTC-USDT-SWAP"}})")),
                                       fakes::ws_send(WsFrame::text("pong")),
                                       fakes::ws_send(WsFrame::binary("\x1f\x8b")),
                                       fakes::ws_send(WsFrame::text(push(buy_row))),
                                       fakes::ws_send(WsFrame::text(push(buy_row, "ETH-USDT-SWAP")))}});
  // The answer for ETH-USDT-SWAP has no rows, which leaves its contract size unknown;
  // BTC-USDT-SWAP gets 0.01.
  auto rest = std::make_shared<fakes::RecordingRest>([](const std::string& url, std::size_t) -> JsonAnswer {
    const bool btc = url.find("instId=BTC-USDT-SWAP") != std::string::npos;
    return boost::json::parse(btc ? R"({"data":[{"ctVal":"0.01","tickSz":"0.1"}]})" : R"({"data":[]})");
  });
  // Both sessions of this test use this one adapter, so what the first learns about contract sizes
  // is there for the second.
  const auto adapter = std::make_shared<OkxAdapter>(rest);
  const std::vector<std::string> symbols{"BTCUSDT", "ETHUSDT"};
  testing::VirtualStream session([&](StreamSink sink) { return adapter->stream(false, symbols, std::move(sink)); });
  const auto texts = [&] { return testing::text_payloads(fake.ws_received()); };
  // The clock moves only when the test advances it, so the test first waits until the subscribe
  // text has arrived and something sleeps on that clock.
  ASSERT_TRUE(session.run_until([&] { return texts().size() == 1 && session.sleepers() == 1; }));
  EXPECT_EQ(rest->requests().size(), 2U) << "both instruments asked for before connecting";
  session.advance(60ms);
  ASSERT_TRUE(session.run_until([&] { return session.trades() == 2 && texts().size() == 2; }));
  EXPECT_TRUE(session.connected());
  // Each 20 s step must add one ping: three texts in all after the first step, four after the
  // second.
  for (const auto period : {1, 2}) {
    session.advance(20s);
    ASSERT_TRUE(session.run_until([&] { return texts().size() == 2U + period; })) << period;
  }
  EXPECT_EQ(texts(), (std::vector<std::string>{subscribe_texts(symbols, false)[0], "ping", "ping", "ping"}));
  // The trades are items 1 and 2, after one earlier item. std::get throws if something other than
  // a trade stands there.
  EXPECT_EQ(std::get<Trade>(session.items()[1]), buy_trade);
  // The pushed row itself names BTC-USDT-SWAP, yet the trade is ETHUSDT: the instrument is taken
  // from arg, not from the row.
  EXPECT_EQ(std::get<Trade>(session.items()[2]), okx_trade("ETHUSDT", 101.5, 5, 1'700'000'000'123, 123, 0))
      << "an instrument without a size keeps the venue's size";
  EXPECT_FALSE(session.result());

  // The next session asks again only for the instrument whose size is still unknown.
  const auto asked = rest->requests().size();
  testing::VirtualStream next([&](StreamSink sink) { return adapter->stream(false, symbols, std::move(sink)); });
  // Sizes are asked for before connecting, so once the second connection stands the request count
  // can be compared.
  ASSERT_TRUE(next.run_until([&] { return fake.connections() == 2; }));
  net::set_net_overrides({});
  ASSERT_EQ(rest->requests().size(), asked + 1);
  EXPECT_NE(rest->requests().back().url.find("instId=ETH-USDT-SWAP"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::adapters::okx_stream_test
