/*
 * Checks how Binance aggregate trades travel from a combined stream to the trade channel. The
 * tests go from the inside out: first the stream address, then the reader that turns one frame
 * into a trade or nothing, then the parser around it that accepts text frames only, and last a
 * whole session against a fake server. The frame tests share one sample frame, the trade expected
 * from it and a session subscribed to BTCUSDT alone. The session test replaces the network
 * overrides of the process, so it has to clear them again when it is done.
 */
#include "adapters/binance/binance_stream.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/binance/binance_adapter.hpp"
#include "fakes/fake_server.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/task.hpp"
#include "readers/lenient_json.hpp"
#include "readers/trade_id.hpp"
#include "support/parse_frame.hpp"
#include "support/run_co.hpp"
#include "support/virtual_stream.hpp"

namespace kestrune::adapters::binance_stream_test {
namespace {

using namespace std::chrono_literals;
using types::Trade;

// The exact frame of a futures combined stream, with the members that are not read.
constexpr std::string_view text_frame =
    R"({"stream":"btcusdt@aggTrade","data":{"e":"aggTrade","E":123456789,"s":"BTCUSDT","a":77,"p":"250.50",)"
    R"("q":"0.250","f":100,"l":105,"T":123,"m":true}})";

// What text_frame must read as: the time comes from "T", not from the event time "E", the id from
// "a", and "m":true, a buyer who is the maker, gives side 1.
const Trade want_trade{.symbol = "BTCUSDT", .px = 250.5, .sz = 0.25, .ts = 123, .id = 77, .spot = false, .side = 1,
                       .venue = types::VenueId::binance};

// Symbols are put in lower case before they are escaped, which is why the expected address has
// "%2F" with a capital F but a small "a" and "b". Escaping first would give "%2f".
TEST(BinanceStream, AddressesNameTheStreamsOfTheSymbols) {
  const std::vector<std::string> symbols{"BTCUSDT", "ETHUSDT"};
  EXPECT_EQ(binance_stream_url(false, symbols),
            "wss://fstream.binance.com/market/stream?streams=btcusdt@aggTrade/ethusdt@aggTrade");
  EXPECT_EQ(binance_stream_url(true, symbols),
            "wss://stream.binance.com:9443/stream?streams=btcusdt@aggTrade/ethusdt@aggTrade");
  // A symbol never adds a stream, a parameter or a fragment of its own.
  EXPECT_EQ(binance_stream_url(false, {"A/B&C#D"}),
            "wss://fstream.binance.com/market/stream?streams=a%2Fb%26c%23d@aggTrade");
  const auto config = binance_stream_config(true, symbols);
  // The address already names the streams, so there is no subscribe message to send after
  // connecting.
  EXPECT_TRUE(config.subscribe.empty());
  EXPECT_FALSE(config.ping);
  EXPECT_EQ(config.idle, 90s);
}

// The session of the frames: BTCUSDT alone.
const StreamInstruments subscribed{{"BTCUSDT", {.contract_size = 1.0, .symbol = "BTCUSDT"}}};

// One frame and the trade it must give; an empty want means that the reader refuses the frame.
struct FrameCase {
  std::string_view name;
  std::string frame;
  std::optional<Trade> want;
};

// Copies want_trade and lets the caller alter the copy, so a case states only the members in which
// it differs.
Trade with(auto change) {
  Trade trade = want_trade;
  change(trade);
  return trade;
}

// Separates two kinds of bad member. A price, size, time or id that does not read becomes 0 and
// the trade is kept; a missing or mistyped symbol or side, a wrong stream or broken JSON drops the
// whole frame. The stream name may also come after the data, so the reader cannot count on knowing
// the stream when it meets the trade.
TEST(BinanceStream, ReadsTradesOfAggTradeFrames) {
  const FrameCase cases[] = {
      {"texts", std::string(text_frame), want_trade},
      {"numbers", R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":77,"p":250.5,"q":0.25,"T":123,"m":true}})",
       want_trade},
      {"numeric_texts_stream_last",
       R"({"data":{"m":true,"T":"123","a":"77","q":"0.25","p":"2.505e2","s":"BTCUSDT"},"stream":"btcusdt@aggTrade"})",
       want_trade},
      {"buyer_taker", R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":false}})",
       with([](Trade& t) { t.side = 0; })},
      {"bad_price_reads_zero",
       R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":77,"p":"abc","q":"0.250","T":123,"m":true}})",
       with([](Trade& t) { t.px = 0; })},
      {"missing_numbers_read_zero", R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","m":true}})",
       with([](Trade& t) { t.px = 0, t.sz = 0, t.ts = 0, t.id = 0; })},
      // An id that is not exact is none, and the trade is known by its content; the time still truncates.
      {"float_id_and_time",
       R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":77.9,"p":"250.50","q":"0.250","T":-123.9,"m":true}})",
       with([](Trade& t) { t.ts = -123, t.id = 0; })},
      {"id_past_the_range",
       R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":18446744073709551615,"p":"250.50","q":"0.250","T":123,"m":true}})",
       with([](Trade& t) { t.id = 0; })},
      {"id_with_a_sign", R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":"+77","p":"250.50","q":"0.250","T":123,"m":true}})",
       with([](Trade& t) { t.id = 0; })},
      {"missing_symbol", R"({"stream":"btcusdt@aggTrade","data":{"a":77,"p":"250.50","q":"0.250","T":123,"m":true}})",
       std::nullopt},
      {"symbol_not_text", R"({"stream":"btcusdt@aggTrade","data":{"s":7,"a":77,"p":"250.50","q":"0.250","T":123,"m":true}})",
       std::nullopt},
      {"side_as_text",
       R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":"true"}})",
       std::nullopt},
      // Only the streams the session named carry its trades.
      {"no_stream", R"({"data":{"s":"BTCUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":true}})", std::nullopt},
      {"stream_not_subscribed",
       R"({"stream":"ethusdt@aggTrade","data":{"s":"ETHUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":true}})",
       std::nullopt},
      {"another_channel_of_the_symbol",
       R"({"stream":"btcusdt@trade","data":{"s":"BTCUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":true}})", std::nullopt},
      {"stream_not_text", R"({"stream":7,"data":{"s":"BTCUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":true}})",
       std::nullopt},
      {"no_data", R"({"stream":"btcusdt@aggTrade","result":null,"id":1})", std::nullopt},
      {"data_not_object", R"({"stream":"btcusdt@aggTrade","data":[1,2,3]})", std::nullopt},
      {"not_json", "{{{ garbage", std::nullopt},
      {"cut_off", std::string(text_frame.substr(0, text_frame.size() - 1)), std::nullopt},
      {"cut_off_in_the_event", std::string(text_frame.substr(0, text_frame.size() - 2)), std::nullopt},
      // Members the trade does not take must still be whole JSON, and a member given twice counts as its last.
      {"spot_member_after_the_side",
       R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":true,)"
       R"("M":true}})",
       want_trade},
      {"broken_member_after_the_side",
       R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":true,"M"}})",
       std::nullopt},
      {"broken_member_after_the_data",
       R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":true},"x"})",
       std::nullopt},
      {"repeated_stream_and_data",
       R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","a":77,"p":"250.50","q":"0.250","T":123,"m":true},)"
       R"("stream":"ethusdt@aggTrade","data":[]})",
       std::nullopt},
      {"trailing_garbage", std::string(text_frame) + "x", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // One reader serves all cases in turn, so anything a refused or cut-off frame left behind in it
  // would show up in the next case.
  AggTradeReader reader(subscribed);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(reader.read(test.frame, false), test.want);
  }
}

// The hot-path readers agree with the readers of parsed values on every kind of number: lenient for the
// price, exact for the id.
TEST(BinanceStream, NumbersReadAsTheLenientReadersReadThem) {
  const std::string_view values[] = {
      R"("1.5")",  R"("+7")",    R"("-2e3")", R"("1e400")", R"("-1e400")", R"("0012")", R"("")",
      R"("1.5x")", R"(" 1")",    "12",        "-12",        "1.9e3",       "-0.5",     "1e400",
      "18446744073709551615",   "99999999999999999999", "-99999999999999999999", "true", "null", "[1]",
      R"({"a":1})", R"("9223372036854775807")", R"("9223372036854775808")", R"("-9223372036854775808")",
      // Texts that a decimal parser reads in one call, and those it must leave to the lenient reader.
      R"("-0")", R"("0.1")", R"("1.")", R"(".5")", R"("1E5")", R"("5e-324")", R"("1e-400")",
      R"("2.2250738585072011e-308")", R"("123456789012345678901234567890.5")", R"("0.30000000000000004441")",
      R"("0.1234567890123456789")", R"("1\u0030")", R"("\"")", "-0", "5e-324",
  };
  AggTradeReader reader(subscribed);
  for (const auto value : values) {
    SCOPED_TRACE(value);
    // The same value is used as price and as id, so one frame tests both readers. Doubled braces
    // are how fmt writes a literal brace. The event's symbol X is not the subscribed one, and the
    // trade is still expected, since the stream name decides what belongs to the session.
    const auto frame = fmt::format(R"({{"stream":"btcusdt@aggTrade","data":{{"s":"X","m":false,"p":{0},"a":{0}}}}})", value);
    const auto trade = reader.read(frame, true);
    // Even true, null, an array or an object in place of a number must not cost the trade.
    ASSERT_TRUE(trade);
    const auto parsed = boost::json::parse(fmt::format(R"({{"v":{}}})", value));
    // The comparison is exact, without tolerance: a fast path that rounds the last bit differently
    // from the lenient reader fails here.
    EXPECT_EQ(trade->px, readers::json_f64(parsed, "v"));
    EXPECT_EQ(trade->id, readers::integer_trade_id(parsed.at("v")));
    // The spot flag comes from the second argument of read, not from the frame.
    EXPECT_TRUE(trade->spot);
  }
}

// The same payload gives a trade as a text frame and nothing as a binary one, so the frame type
// alone decides.
TEST(BinanceStream, ParserReadsTextFramesOnly) {
  auto parser = binance_frame_parser(subscribed);
  EXPECT_EQ(testing::parse_frame(parser, net::WsFrame::text(std::string(text_frame)), false).trades, std::vector<Trade>{want_trade});
  EXPECT_TRUE(testing::parse_frame(parser, net::WsFrame::binary(std::string(text_frame)), false).trades.empty());
  EXPECT_TRUE(testing::parse_frame(parser, net::WsFrame::text(std::string(text_frame)), true).replies.empty());
}

// A perpetual stream over the fake futures host: the address names the streams, and a frame the reader
// refuses is dropped while the connection goes on.
TEST(BinanceStream, StreamDeliversTradesOverTheSession) {
  fakes::FakeServer fake({.hosts = {"fstream.binance.com"}});
  net::set_net_overrides(fake.overrides_for({"fstream.binance.com:443"}));
  const auto second = fmt::format(R"({{"stream":"ethusdt@aggTrade","data":{{"s":"ETHUSDT","a":78,"p":2.5,"q":4,"T":124,"m":false}}}})");
  // The middle frame has a text as its side and is refused. The ETHUSDT trade after it arrives
  // only if the session carries on past that frame.
  fake.on_ws("/market/stream",
             fakes::WsScript{.steps = {fakes::ws_send(net::WsFrame::text(std::string(text_frame))),
                                       fakes::ws_send(net::WsFrame::text(R"({"stream":"btcusdt@aggTrade","data":{"s":"BTCUSDT","m":"x"}})")),
                                       fakes::ws_send(net::WsFrame::text(second))}});
  // The connect, then the trades of both data frames however the session batched them.
  auto body = []() -> boost::asio::awaitable<std::pair<bool, std::vector<Trade>>> {
    auto executor = co_await boost::asio::this_coro::executor;
    auto adapter = std::make_shared<BinanceAdapter>(nullptr);
    auto [sender, batches] = net::channel<types::TradeBatch>(testing::test_ingest_room);
    bool connected = false;
    std::vector<Trade> trades;
    // The callback records true only if it runs while no trade has been collected and no batch is
    // waiting, so the final check proves that the connect is reported before the first trade.
    StreamSink sink(std::move(sender), [&] { connected = trades.empty() && batches.size() == 0; });
    auto session = net::spawn(executor, adapter->stream(false, {"BTCUSDT", "ETHUSDT"}, std::move(sink)));
    // Counts trades rather than batches, because the two may come together or apart.
    while (trades.size() < 2) {
      auto batch = co_await batches.recv();
      // An empty receive means that no more batches will come. Leaving the loop lets the size
      // check below report the shortfall.
      if (!batch) {
        break;
      }
      trades.insert(trades.end(), batch->begin(), batch->end());
    }
    // The sink's callback holds references to locals of this coroutine, so the session is stopped
    // and joined before they go out of scope.
    session.abort();
    (void)co_await session.join();
    co_return std::pair(connected, std::move(trades));
  };
  const auto [connected, trades] = testing::run_co(body(), 20s);
  // Cleared before the first ASSERT, which returns from the test on failure and would otherwise
  // leave the fake host in place for later tests.
  net::set_net_overrides({});
  EXPECT_TRUE(connected);
  ASSERT_EQ(trades.size(), 2U);
  EXPECT_EQ(trades[0], want_trade);
  EXPECT_EQ(trades[1].symbol, "ETHUSDT");
  const auto requests = fake.requests();
  // A single request shows that both symbols share one connection and that the refused frame
  // caused no reconnect.
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].target, "/market/stream?streams=btcusdt@aggTrade/ethusdt@aggTrade");
}

}  // namespace
}  // namespace kestrune::adapters::binance_stream_test
