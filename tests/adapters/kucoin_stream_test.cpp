/*
 * Checks KuCoin trade streaming from the connection token to the delivered trade. The pure parts
 * come first: reading a server and ping period out of the token answer, building the subscribe
 * texts, and parsing frames for futures and for spot. Whole runs follow, in which the adapter
 * posts for a token, checks the endpoint, asks for the multiplier and only then connects, here to
 * a fake server under a virtual clock. The failing runs show that this order holds, as nothing
 * later in the chain is asked for once a step has failed.
 */
#include "adapters/tier2/kucoin_stream.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/rest_poster.hpp"
#include "adapters/tier2/kucoin_adapter.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/recording_rest.hpp"
#include "net/net_overrides.hpp"
#include "readers/trade_id.hpp"
#include "support/expect_trades.hpp"
#include "support/parse_frame.hpp"
#include "support/virtual_stream.hpp"
#include "types/clock.hpp"

namespace kestrune::adapters::kucoin_stream_test {
namespace {

using namespace std::chrono_literals;
using net::WsFrame;
using types::Trade;
using types::VenueId;

// Both arguments go in as raw JSON, which is why the default token carries its own quotes and a
// case can pass null. An empty server text leaves an empty server list.
std::string token_answer(std::string_view server, std::string_view token = R"("tok")") {
  return fmt::format(R"({{"code":"200000","data":{{"token":{},"instanceServers":[{}]}}}})", token, server);
}

TEST(KucoinStream, ServerFromTheTokenAnswer) {
  struct Case {
    // Shown in the trace when the case fails.
    std::string_view name;
    std::string answer;
    std::expected<KucoinServer, std::string> want;
  };
  // The connect id in the URL is "kbw" followed by the time in milliseconds that the test hands to
  // kucoin_server, so it can be foretold.
  const auto server = [](std::int64_t ping_ms) {
    return KucoinServer{.url = "wss://ws-api-spot.kucoin.com/?token=tok&connectId=kbw1700000000000",
                        .ping_interval = std::chrono::milliseconds(ping_ms)};
  };
  // Left without braces, so that a case can add further fields beside it.
  const std::string endpoint = R"("endpoint":"wss://ws-api-spot.kucoin.com/")";
  const Case cases[] = {
      {"usual", token_answer(fmt::format(R"({{{},"pingInterval":18000,"pingTimeout":10000}})", endpoint)), server(16000)},
      {"long_interval", token_answer(fmt::format(R"({{{},"pingInterval":30000}})", endpoint)), server(28000)},
      {"short_interval", token_answer(fmt::format(R"({{{},"pingInterval":5000}})", endpoint)), server(8000)},
      {"zero_interval", token_answer(fmt::format(R"({{{},"pingInterval":0}})", endpoint)), server(8000)},
      {"no_interval", token_answer(fmt::format("{{{}}}", endpoint)), server(8000)},
      {"token_encoded", token_answer(fmt::format("{{{}}}", endpoint), R"("a&b=c")"),
       KucoinServer{"wss://ws-api-spot.kucoin.com/?token=a%26b%3Dc&connectId=kbw1700000000000", 8000ms}},
      {"no_token", token_answer(fmt::format("{{{}}}", endpoint), "null"),
       std::unexpected("kucoin: no token in the connection answer")},
      {"empty_token", token_answer(fmt::format("{{{}}}", endpoint), R"("")"),
       std::unexpected("kucoin: no token in the connection answer")},
      {"no_server", token_answer(""), std::unexpected("kucoin: no WebSocket endpoint in the connection answer")},
      {"endpoint_not_text", token_answer(R"({"endpoint":7})"),
       std::unexpected("kucoin: no WebSocket endpoint in the connection answer")},
      {"plain_ws", token_answer(R"({"endpoint":"ws://ws-api-spot.kucoin.com/"})"),
       std::unexpected("kucoin: WebSocket endpoint 'ws://ws-api-spot.kucoin.com/' is not wss://")},
      {"error_answer", R"({"code":"429000","msg":"Too Many Requests"})",
       std::unexpected("kucoin: no token in the connection answer")},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(kucoin_server(boost::json::parse(test.answer), 1'700'000'000'000), test.want);
  }
}

// Ids run from 1 within each call and begin again at 1 in the next, so the single spot text has id
// 1 too. The market picks the topic's prefix, and the venue's name follows the colon. The texts
// are compared exactly, key order included.
TEST(KucoinStream, SubscribeTextsCountTheirIds) {
  const StreamInstruments instruments{{"ETHUSDTM", {0.01, "ETHUSDT"}}, {"XBTUSDTM", {0.001, "BTCUSDT"}}};
  EXPECT_EQ(kucoin_subscribe_texts(false, instruments),
            (std::vector<std::string>{
                R"({"id":1,"privateChannel":false,"response":true,"topic":"/contractMarket/execution:ETHUSDTM","type":"subscribe"})",
                R"({"id":2,"privateChannel":false,"response":true,"topic":"/contractMarket/execution:XBTUSDTM","type":"subscribe"})"}));
  EXPECT_EQ(kucoin_subscribe_texts(true, {{"BTC-USDT", {1, "BTCUSDT"}}}),
            std::vector<std::string>{
                R"({"id":1,"privateChannel":false,"response":true,"topic":"/market/match:BTC-USDT","type":"subscribe"})"});
}

constexpr std::string_view futures_topic = "/contractMarket/execution:XBTUSDTM";

// The data is inserted as raw JSON, so a case can pass something that is not an object. The
// subject stays "match" on futures frames as well, and those still give trades: the topic and the
// type decide.
std::string message(std::string_view data, std::string_view type = "message", std::string_view topic = futures_topic) {
  return fmt::format(R"({{"topic":"{}","type":"{}","subject":"match","data":{}}})", topic, type, data);
}

// Three contracts at 0.001 give a size of 0.003, and 1700000000123456789 ns are cut to
// 1700000000123 ms. Both results stand in the expected trade below.
constexpr std::string_view execution =
    R"({"symbol":"XBTUSDTM","sequence":36,"side":"sell","size":3,"price":"50000","takerOrderId":"a","makerOrderId":"b","tradeId":"t36","ts":1700000000123456789})";
// A futures trade is named by its "tradeId"; the executions' "sequence" numbers the pushes.
const Trade sold = {"BTCUSDT", 50000, 0.003, 1'700'000'000'123, readers::text_trade_id(std::string_view("t36")), false, 1, VenueId::kucoin};

TEST(KucoinStream, FuturesFrames) {
  // The two contracts have different multipliers, so a trade matched to the wrong one shows in its
  // size as well as its symbol.
  auto parser = kucoin_frame_parser(false, {{"XBTUSDTM", {0.001, "BTCUSDT"}}, {"ETHUSDTM", {0.01, "ETHUSDT"}}});
  struct Case {
    std::string_view name;
    std::string frame;
    std::vector<Trade> want;
  };
  // For the second contract, 2 at 0.01 give 0.02 under ETHUSDT, although the row says XBTUSDTM,
  // whose multiplier would give 0.002. Price, time and trade id read as 0 when absent, and the
  // sequence of 36 does not stand in for the id. A side that is neither buy nor sell drops the
  // row, and a frame without a type gives nothing even when its topic and data are good.
  const Case cases[] = {
      {"execution", message(execution), {sold}},
      // The topic names the instrument, whatever the row's "symbol" says.
      {"second_contract", message(R"({"symbol":"XBTUSDTM","side":"buy","size":2})", "message", "/contractMarket/execution:ETHUSDTM"),
       {{"ETHUSDT", 0, 0.02, 0, 0, false, 0, VenueId::kucoin}}},
      // Only the topics the session subscribed give trades.
      {"unsubscribed_contract", message(execution, "message", "/contractMarket/execution:SOLUSDTM"), {}},
      {"spot_topic", message(execution, "message", "/market/match:XBTUSDTM"), {}},
      {"ticker_topic", message(execution, "message", "/contractMarket/ticker:XBTUSDTM"), {}},
      {"no_topic", fmt::format(R"({{"type":"message","data":{}}})", execution), {}},
      {"side_neither", message(R"({"symbol":"XBTUSDTM","side":"close","size":2})"), {}},
      {"no_trade_id", message(R"({"symbol":"XBTUSDTM","sequence":36,"side":"buy","size":1})"),
       {{"BTCUSDT", 0, 0.001, 0, 0, false, 0, VenueId::kucoin}}},
      {"welcome", R"({"id":"hQvf8jkno","type":"welcome"})", {}},
      {"ack", R"({"id":"1","type":"ack"})", {}},
      {"pong", R"({"id":"p","type":"pong"})", {}},
      {"no_type", fmt::format(R"({{"topic":"{}","data":{}}})", futures_topic, execution), {}},
      {"data_not_object", message("[1]"), {}},
      {"not_json", "{{{", {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The same parser goes through the whole list, so control frames and broken JSON must not
    // upset what follows.
    const auto parsed = testing::parse_frame(parser, WsFrame::text(test.frame), false);
    testing::expect_trades(parsed.trades, test.want);
  }
  // The content is the valid execution; only the frame kind differs, and binary frames give no
  // trades here.
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::binary(message(execution)), false).trades.empty());
}

// Spot matches keep their size and are named by their "sequence", the id the history rows carry too; it
// passes 2^53, so it is read as an exact integer.
TEST(KucoinStream, SpotMatches) {
  auto parser = kucoin_frame_parser(true, {{"BTC-USDT", {1, "BTCUSDT"}}});
  // Fixes the type and makes the spot topic the default, since message() would otherwise fall back
  // to the futures one.
  const auto match = [](std::string_view data, std::string_view topic = "/market/match:BTC-USDT") {
    return message(data, "message", topic);
  };
  // The sequence is odd and above 2^53, where doubles are 2 apart, so a detour through floating
  // point would change its last digit. The "tradeId" of x must be ignored.
  const std::string_view row =
      R"({"makerOrderId":"a","price":"1","sequence":"10976028003549185","side":"buy","size":"0.5","symbol":"BTC-USDT","takerOrderId":"b","time":"1999999","tradeId":"x","type":"match"})";
  // The size of 0.5 passes unscaled, and 1999999 ns are cut to 1 ms.
  EXPECT_EQ(testing::parse_frame(parser, WsFrame::text(match(row)), true).trades,
            (std::vector<Trade>{{"BTCUSDT", 1, 0.5, 1, 10'976'028'003'549'185, true, 0, VenueId::kucoin}}));
  // The row survives an unreadable sequence with an id of 0; "1e5" must not be taken for 100000.
  EXPECT_EQ(testing::parse_frame(parser, WsFrame::text(match(R"({"side":"buy","sequence":"1e5"})")), true).trades.front().id, 0)
      << "not digits: known by its content";
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::text(match(row, "/market/match:ETH-USDT")), true).trades.empty());
  // A futures topic is refused by a spot parser, as the spot topic was by the futures one above.
  EXPECT_TRUE(testing::parse_frame(parser, WsFrame::text(match(row, futures_topic)), true).trades.empty());
}

// Token requests recorded and answered with one text.
struct RecordingPoster : RestPoster {
  std::string answer;
  // In the order asked, so a test can check the URL, the weight and the number of posts.
  std::vector<fakes::RestRequest> posts;

  // The request is noted before the answer is parsed, so it stays on record even if the parse
  // throws. The URL is taken by value, which keeps it alive for as long as the coroutine runs.
  boost::asio::awaitable<JsonAnswer> post(VenueId venue, std::string url, double weight) override {
    posts.push_back({venue, url, weight});
    co_return boost::json::parse(answer);
  }
};

// Shared set-up for runs that reach the token request. Members are built in the order declared, so
// the adapter comes last: its initialiser reads the REST stub, the clock and the poster.
struct KucoinSession : ::testing::Test {
  fakes::FakeServer fake{{.hosts = {"ws-api-futures.kucoin.com"}}};
  // Answers any URL with the multiplier, so the tests must look at the recorded requests to tell
  // what was asked.
  std::shared_ptr<fakes::RecordingRest> rest = std::make_shared<fakes::RecordingRest>(
      [](const std::string&, std::size_t) -> JsonAnswer { return boost::json::parse(R"({"data":{"multiplier":0.001}})"); });
  std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
  // Stands still at this time, which ends up in the connect id.
  types::ManualClock clock{1'700'000'000'000};
  std::shared_ptr<KucoinAdapter> adapter = std::make_shared<KucoinAdapter>(rest, clock, poster);

  void SetUp() override { net::set_net_overrides(fake.overrides_for({"ws-api-futures.kucoin.com:443"})); }
  // GoogleTest runs this even after a failed ASSERT in the body, so the overrides don't leak into
  // the next test.
  void TearDown() override { net::set_net_overrides({}); }

  // To be called before the session starts, because the poster parses this text when the token is
  // requested.
  void answer_token(std::string token_body) { poster->answer = std::move(token_body); }
};

// The token is asked for first, then the multiplier; the session connects to the server the answer names,
// with the token and a fresh connect id, and pings on the server's period.
TEST_F(KucoinSession, TokenFirstThenSubscribesAndDelivers) {
  // An interval of 18000 ms means a ping every 16 s, the step the clock is moved by further down.
  answer_token(token_answer(R"({"endpoint":"wss://ws-api-futures.kucoin.com/","pingInterval":18000})"));
  // The acknowledgement gives no trade, so the count of one below comes from the execution alone.
  fake.on_ws("/", fakes::WsScript{.steps = {fakes::ws_send(WsFrame::text(R"({"id":"1","type":"ack"})")),
                                            fakes::ws_send(WsFrame::text(message(execution)))}});
  testing::VirtualStream session([&](StreamSink sink) { return adapter->stream(false, {"BTCUSDT"}, std::move(sink)); });
  const auto texts = [&] { return testing::text_payloads(fake.ws_received()); };
  // One contract means one subscribe text to wait for.
  ASSERT_TRUE(session.pass_subscribe_pauses([&] { return texts().size(); }, 1));
  // The second text is the first ping, which is out before the test moves the clock by a full
  // period.
  ASSERT_TRUE(session.run_until([&] { return session.trades() == 1 && texts().size() == 2; }));
  // One ping period, after which exactly one more ping is due.
  session.advance(16s);
  ASSERT_TRUE(session.run_until([&] { return texts().size() == 3; }));
  EXPECT_EQ(texts(), (std::vector<std::string>{kucoin_subscribe_texts(false, {{"XBTUSDTM", {0.001, "BTCUSDT"}}})[0],
                                               std::string(kucoin_ping_text), std::string(kucoin_ping_text)}));
  // A single post, made with a weight of 3: the token is asked for once in the run.
  EXPECT_EQ(poster->posts, (std::vector<fakes::RestRequest>{
                               {VenueId::kucoin, "https://api-futures.kucoin.com/api/v1/bullet-public", 3}}));
  const auto requests = rest->requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].url, "https://api-futures.kucoin.com/api/v1/contracts/XBTUSDTM");
  // The path is the endpoint's own "/", with the token and the connect id made from the fixed
  // clock.
  EXPECT_EQ(fake.requests().front().target, "/?token=tok&connectId=kbw1700000000000");
  // Item 1 is the only trade; whatever the session delivered before it is of another type.
  EXPECT_EQ(std::get<Trade>(session.items()[1]), sold);
}

// The endpoint is checked as soon as the token answer is read. One post, no REST request and no
// connection together show that the run stops there, before the multiplier is asked for.
TEST_F(KucoinSession, AnswerWithoutASecureServerFailsTheRun) {
  answer_token(token_answer(R"({"endpoint":"ws://ws-api-futures.kucoin.com/"})"));
  testing::VirtualStream session([&](StreamSink sink) { return adapter->stream(false, {"BTCUSDT"}, std::move(sink)); });
  // Here the run is meant to end by itself, so the wait is for its result and not for a trade.
  ASSERT_TRUE(session.run_until([&] { return session.result().has_value(); }));
  EXPECT_EQ(*session.result(),
            StreamResult(std::unexpected(std::string("kucoin: WebSocket endpoint 'ws://ws-api-futures.kucoin.com/' is not wss://"))));
  EXPECT_EQ(fake.connections(), 0U);
  EXPECT_EQ(poster->posts.size(), 1U);
  EXPECT_TRUE(rest->requests().empty()) << "nothing more asked";
}

TEST(KucoinStream, WithoutAPosterTheRunFails) {
  // Built without a poster, as a user of the REST calls alone might do. Streaming then ends with
  // an error as its result, and no fake server is needed because the run fails at the token step.
  const auto adapter = std::make_shared<KucoinAdapter>(std::make_shared<fakes::RecordingRest>());
  testing::VirtualStream session([&](StreamSink sink) { return adapter->stream(true, {"BTCUSDT"}, std::move(sink)); });
  ASSERT_TRUE(session.run_until([&] { return session.result().has_value(); }));
  EXPECT_EQ(*session.result(), StreamResult(std::unexpected(std::string("kucoin: no way to ask for a connection token"))));
}

}  // namespace
}  // namespace kestrune::adapters::kucoin_stream_test
