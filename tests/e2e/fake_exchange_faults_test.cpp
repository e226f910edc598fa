// The fake exchanges' faults as a client meets them: drops, refusals, malformed frames, silence, rate limits
// and hung answers, each ended by its control request.
#include "e2e/fake_exchanges_rig.hpp"

namespace kestrune::e2e {
namespace {

// A dropped stream ends the session; the next one goes on with the next unsent trade, and malformed frames
// in between give no trades: what the program received is what the log holds, once each.
TEST_F(FakeExchangesTest, ReconnectResumesAfterDropAndMalformedFrames) {
  fakes_.reset();
  start(/*trades=*/40, /*interval=*/10ms);
  const StreamCase test{"bybit_perp", VenueId::bybit, false, IdForm::text_hash};
  const auto venue = adapters::find_adapter(venues_, test.venue);
  const auto want = static_cast<std::size_t>(trades_ * 2);
  const auto first = run(collect(venue, test.spot, want, {fakes_->control_port(), {{3, "/fault/drop?venue=bybit"}}}));
  ASSERT_TRUE(first.ended) << "the drop ends the session";
  ASSERT_LT(first.trades.size(), want);
  const auto second = run(collect(venue, test.spot, want - first.trades.size(),
                                  {fakes_->control_port(), {{2, "/fault/malformed?venue=bybit"}}}));
  ASSERT_FALSE(second.ended);
  auto all = first.trades;
  all.insert(all.end(), second.trades.begin(), second.trades.end());
  expect_logged(test, all);
  const auto stats = control_request(fakes_->control_port(), "GET", "/stats");
  const auto counts = boost::json::parse(stats.substr(stats.find("\r\n\r\n") + 4));
  EXPECT_EQ(counts.at("connections").at("bybit").to_number<int>(), 2);
  EXPECT_EQ(counts.at("trades").at("bybit").at("perp").at("BTCUSDT").as_int64(), trades_);
}

// A refusing venue drops its streams and closes every reconnect before any trade, until it accepts again;
// then the stream goes on with the next unsent trade.
TEST_F(FakeExchangesTest, ARefusingVenueClosesEveryReconnectUntilItAccepts) {
  fakes_.reset();
  start(/*trades=*/40, /*interval=*/10ms);
  const StreamCase test{"bybit_perp", VenueId::bybit, false, IdForm::text_hash};
  const auto venue = adapters::find_adapter(venues_, test.venue);
  const auto want = static_cast<std::size_t>(trades_ * 2);
  const auto first = run(collect(venue, test.spot, want, {fakes_->control_port(), {{3, "/fault/refuse?venue=bybit"}}}));
  ASSERT_TRUE(first.ended);
  const auto refused = run(collect(venue, test.spot, want));
  EXPECT_TRUE(refused.ended);
  EXPECT_TRUE(refused.trades.empty());
  EXPECT_TRUE(control_request(fakes_->control_port(), "POST", "/fault/accept?venue=bybit").starts_with("HTTP/1.1 200"));
  const auto second = run(collect(venue, test.spot, want - first.trades.size()));
  ASSERT_FALSE(second.ended);
  auto all = first.trades;
  all.insert(all.end(), second.trades.begin(), second.trades.end());
  expect_logged(test, all);
}

// What a raw client of one Bybit stream sees on the wire around a malformed-frame fault and a drop: the
// fault's cut-off frames come between two trades, and the drop ends the stream with a close frame.
struct WireSeen {
  std::size_t trades_before = 0;
  std::size_t malformed = 0;
  std::size_t trades_after = 0;
  std::uint16_t close_code = 0;
};

asio::awaitable<WireSeen> watch_faults_on_the_wire(std::uint16_t control_port) {
  auto connected = co_await net::ws_connect("wss://stream.bybit.com/v5/public/spot");
  EXPECT_TRUE(connected) << (connected ? "" : connected.error());
  if (!connected) {
    co_return WireSeen{};
  }
  auto& connection = *connected;
  (void)co_await connection.send(net::WsFrame::text(R"({"op":"subscribe","args":["publicTrade.ETHUSDT"]})"));
  WireSeen seen;
  for (;;) {
    auto received = co_await connection.receive();
    if (!received || !*received) {
      co_return seen;
    }
    const auto& frame = **received;
    if (frame.kind == net::WsFrameKind::close) {
      seen.close_code = frame.close_code;
      co_return seen;
    }
    if (frame.payload == malformed_text) {
      ++seen.malformed;
    } else if (frame.payload.find("publicTrade.ETHUSDT") != std::string::npos) {
      auto& count = seen.malformed == 0 ? seen.trades_before : seen.trades_after;
      ++count;
      if (seen.malformed == 0 && count == 2) {
        EXPECT_TRUE(control_request(control_port, "POST", "/fault/malformed?venue=bybit").starts_with("HTTP/1.1 200"));
      }
      if (seen.malformed > 0 && count == 2) {
        EXPECT_TRUE(control_request(control_port, "POST", "/fault/drop?venue=bybit").starts_with("HTTP/1.1 200"));
      }
    }
  }
}

TEST_F(FakeExchangesTest, FaultsAsTheWireShowsThem) {
  fakes_.reset();
  start(/*trades=*/200, /*interval=*/10ms);
  const auto seen = run(watch_faults_on_the_wire(fakes_->control_port()));
  EXPECT_GE(seen.trades_before, 2U);
  EXPECT_EQ(seen.malformed, malformed_frames);
  EXPECT_GE(seen.trades_after, 2U);
  EXPECT_EQ(seen.close_code, 1001);
}

// A silent venue keeps its stream connection open and sends nothing on it (at most a trade whose send had
// begun), then speaks again on the same connection.
struct SilenceSeen {
  std::int64_t sent_while_silent = -1;
  std::size_t trades_after = 0;
  bool closed = false;
  std::int64_t connections = 0;
};

std::int64_t stats_number(std::uint16_t control_port, std::initializer_list<std::string_view> path) {
  const auto stats = control_request(control_port, "GET", "/stats");
  const auto parsed = boost::json::parse(stats.substr(stats.find("\r\n\r\n") + 4));
  const boost::json::value* at = &parsed;
  for (const auto key : path) {
    at = &at->at(key);
  }
  return at->to_number<std::int64_t>();
}

asio::awaitable<SilenceSeen> watch_silence(std::uint16_t control_port) {
  const auto sent = [control_port] { return stats_number(control_port, {"trades", "bybit", "spot", "ETHUSDT"}); };
  auto connected = co_await net::ws_connect("wss://stream.bybit.com/v5/public/spot");
  EXPECT_TRUE(connected) << (connected ? "" : connected.error());
  SilenceSeen seen;
  if (!connected) {
    co_return seen;
  }
  auto& connection = *connected;
  (void)co_await connection.send(net::WsFrame::text(R"({"op":"subscribe","args":["publicTrade.ETHUSDT"]})"));
  std::size_t trades_before = 0;
  while (trades_before < 2) {
    auto received = co_await connection.receive();
    if (!received || !*received || (**received).kind == net::WsFrameKind::close) {
      seen.closed = true;
      co_return seen;
    }
    trades_before += (**received).payload.find("publicTrade.ETHUSDT") != std::string::npos ? 1 : 0;
  }
  EXPECT_TRUE(control_request(control_port, "POST", "/fault/silent?venue=bybit").starts_with("HTTP/1.1 200"));
  const auto at_silence = sent();
  // Silence is the absence of trades, so it is watched for a while: fifty of the stream's intervals.
  asio::steady_timer quiet(co_await asio::this_coro::executor, 500ms);
  (void)co_await quiet.async_wait(net::use_tuple);
  seen.sent_while_silent = sent() - at_silence;
  EXPECT_TRUE(control_request(control_port, "POST", "/fault/speak?venue=bybit").starts_with("HTTP/1.1 200"));
  while (seen.trades_after < 2) {
    auto received = co_await connection.receive();
    if (!received || !*received || (**received).kind == net::WsFrameKind::close) {
      seen.closed = true;
      break;
    }
    seen.trades_after += (**received).payload.find("publicTrade.ETHUSDT") != std::string::npos ? 1 : 0;
  }
  seen.connections = stats_number(control_port, {"connections", "bybit"});
  co_return seen;
}

TEST_F(FakeExchangesTest, ASilentVenueKeepsItsStreamOpenAndSendsNothingUntilItSpeaks) {
  fakes_.reset();
  start(/*trades=*/400, /*interval=*/10ms);
  const auto seen = run(watch_silence(fakes_->control_port()));
  EXPECT_GE(seen.sent_while_silent, 0);
  EXPECT_LE(seen.sent_while_silent, 1);
  EXPECT_EQ(seen.trades_after, 2U);
  EXPECT_FALSE(seen.closed);
  EXPECT_EQ(seen.connections, 1);
}

// A rate-limit fault refuses the venue's next two REST answers, 429 then 418, each with a retry-after, and
// leaves the other venues alone; bad control requests say what was wrong.
TEST_F(FakeExchangesTest, RateLimitFaultAndControlErrors) {
  const std::string okx = "https://www.okx.com/api/v5/public/instruments?instType=SWAP";
  const HttpCase cases[] = {
      {"fault", "POST", control_url("/fault/rate_limit?venue=okx"), 200, "ok"},
      {"other_venue_untouched", "GET", "https://api.bybit.com/v5/market/tickers?category=linear", 200, "BTCUSDT"},
      {"first_refused", "GET", okx, 429, ""},
      {"second_refused", "GET", okx, 418, ""},
      {"then_normal", "GET", okx, 200, "BTC-USDT-SWAP"},
      {"unknown_venue", "POST", control_url("/fault/drop?venue=nowhere"), 400,
       "unknown venue 'nowhere' (expected binance, bybit, okx, bitget, gate, mexc, htx or kucoin)"},
      {"fault_not_posted", "GET", control_url("/fault/drop?venue=okx"), 405, "faults are POSTed"},
      {"unknown_path_answered_empty", "GET", "https://www.okx.com/api/v5/nothing/here", 200, R"("data":[])"},
  };
  expect_answers(cases);
}

// A hung venue reads its REST requests and leaves them waiting while the other venues answer; once it answers
// again, the waiting request gets its answer.
struct HangSeen {
  bool hang_posted = false;
  std::vector<int> others;           // the statuses of the other venue's answers while the hang lasted
  std::optional<int> during_hang;    // the hung request's status, had it been answered during the hang
  bool answer_posted = false;
  std::optional<int> after_answer;  // its status once the venue answers again
};

asio::awaitable<HangSeen> hang_then_answer(net::HttpClient& http, std::uint16_t control_port) {
  const auto executor = co_await asio::this_coro::executor;
  const std::string okx = "https://www.okx.com/api/v5/public/instruments?instType=SWAP";
  HangSeen seen;
  seen.hang_posted = control_request(control_port, "POST", "/fault/rest_hang?venue=okx").starts_with("HTTP/1.1 200");
  // Shared with the request, which may outlive this coroutine when it is never answered.
  auto hung_status = std::make_shared<std::optional<int>>();
  asio::co_spawn(
      executor,
      [&http, okx, hung_status]() -> asio::awaitable<void> {
        // Named apart from the co_await: g++ 12 frees a temporary request made inside one from the wrong place.
        const net::HttpRequest request{.method = "GET", .url = okx};
        auto answer = co_await http.send(request);
        *hung_status = answer ? answer->status : -1;
      },
      asio::detached);
  // Answered while the other waits, and more than once, so the hung one has had time to be answered too.
  const net::HttpRequest other_request{.method = "GET", .url = "https://api.bybit.com/v5/market/tickers?category=linear"};
  for (int round = 0; round < 3; ++round) {
    auto other = co_await http.send(other_request);
    seen.others.push_back(other ? other->status : -1);
  }
  seen.during_hang = *hung_status;
  seen.answer_posted = control_request(control_port, "POST", "/fault/rest_answer?venue=okx").starts_with("HTTP/1.1 200");
  for (int tick = 0; tick < 500 && !*hung_status; ++tick) {
    asio::steady_timer wait(executor, std::chrono::milliseconds(10));
    (void)co_await wait.async_wait(net::use_tuple);
  }
  seen.after_answer = *hung_status;
  co_return seen;
}

// A hung venue reads its REST requests and leaves them waiting while the other venues answer; once it answers
// again, the waiting request gets its answer.
TEST_F(FakeExchangesTest, AHungVenueAnswersOnceItAnswersAgain) {
  const auto seen = run(hang_then_answer(*http_, fakes_->control_port()));
  EXPECT_TRUE(seen.hang_posted);
  EXPECT_EQ(seen.others, (std::vector<int>{200, 200, 200}));
  EXPECT_EQ(seen.during_hang, std::nullopt);
  EXPECT_TRUE(seen.answer_posted);
  EXPECT_EQ(seen.after_answer, 200);
}

}  // namespace
}  // namespace kestrune::e2e
