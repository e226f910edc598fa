#include "net/http_client.hpp"

#include <atomic>
#include <cstdlib>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "fakes/connect_proxy.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/loopback_acceptor.hpp"
#include "net/runtime/blocking.hpp"
#include "net/use_tuple.hpp"
#include "support/run_co.hpp"
#include "support/yield_until.hpp"

namespace asio = boost::asio;

namespace kestrune::net {
namespace {

using fakes::FakeReply;
using fakes::FakeServer;
using testing::run_co;

constexpr auto host = "api.bybit.com";

HttpClient make_client() {
  auto client = HttpClient::create();
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

asio::awaitable<HttpResult> get(HttpClient& client, std::string url, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  HttpRequest request{.url = std::move(url), .timeout = timeout};
  co_return co_await client.send(std::move(request));
}

// A TLS fake for a real venue host, reached through the connect-to override and the test CA.
class HttpClientTest : public ::testing::Test {
protected:
  HttpClientTest() : fake_({.hosts = {host}}) { set_net_overrides(fake_.overrides_for({"api.bybit.com:443"})); }
  ~HttpClientTest() override { set_net_overrides({}); }

  FakeServer fake_;
  // Before the client, so it outlives it: until the client stops, its thread may still be inside a post here.
  asio::io_context io_;
  HttpClient client_ = make_client();
};

TEST_F(HttpClientTest, ReusesOneConnectionForSequentialRequests) {
  fake_.on("/v5/market/time", FakeReply{.body = "{\"ok\":1}"});
  const auto bodies = run_co(io_, [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    for (int round = 0; round < 100; ++round) {
      auto response = co_await get(client_, "https://api.bybit.com/v5/market/time");
      out.push_back(response ? response->body : response.error());
    }
    co_return out;
  }());
  ASSERT_EQ(bodies.size(), 100u);
  for (const auto& body : bodies) {
    EXPECT_EQ(body, "{\"ok\":1}");
  }
  EXPECT_EQ(fake_.connections(), 1u);
  const auto requests = fake_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().header("user-agent"), "tallowmere/0.1");
  EXPECT_EQ(requests.front().header("host"), "api.bybit.com");
}

// Rounds of concurrent requests: each round finds the connections of the one before still open.
TEST_F(HttpClientTest, ConcurrentRoundsReuseTheirConnections) {
  fake_.on("/v5/market/time", FakeReply{.body = "{\"ok\":1}"});
  constexpr int in_flight = 8;
  constexpr int rounds = 10;
  int answered = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int index = 0; index < in_flight; ++index) {
      asio::co_spawn(io_, get(client_, "https://api.bybit.com/v5/market/time"), [&](std::exception_ptr, HttpResult result) {
        answered += result && result->body == "{\"ok\":1}" ? 1 : 0;
      });
    }
    io_.restart();
    io_.run_for(std::chrono::seconds(20));  // returns once the round's requests are all answered
  }
  EXPECT_EQ(answered, in_flight * rounds);
  EXPECT_LE(fake_.connections(), static_cast<std::uint64_t>(in_flight));
}

struct StatusCase {
  const char* name;
  FakeReply reply;
  int status;
  const char* reason;
};

TEST_F(HttpClientTest, StatusReasonHeadersAndBodyAreExact) {
  const StatusCase cases[] = {
      {"ok", {200, {{"X-MBX-USED-WEIGHT-1M", "42"}}, "fine"}, 200, "OK"},
      {"rate_limited", {429, {{"Retry-After", "7"}}, "slow down"}, 429, "Too Many Requests"},
      {"banned", {418, {}, "teapot"}, 418, "I'm a teapot"},
      {"unavailable", {503, {}, "down"}, 503, "Service Unavailable"},
      {"not_found", {404, {}, "{\"code\":-1121}"}, 404, "Not Found"},
      // A status without a registered phrase still arrives as a value.
      {"unregistered", {299, {}, ""}, 299, "<unknown status code>"},
      {"gzip_body", {200, {}, std::string(5000, 'g'), {}, /*gzip=*/true}, 200, "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.on(std::string("/case/") + c.name, c.reply);
    auto response = run_co(io_, get(client_, std::string("https://api.bybit.com/case/") + c.name));
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->reason, c.reason);
    EXPECT_EQ(response->body, c.reply.body);
    for (const auto& [name, value] : c.reply.headers) {
      std::string lower_name = name;
      std::transform(lower_name.begin(), lower_name.end(), lower_name.begin(), ::tolower);
      EXPECT_EQ(response->header(lower_name), value);
    }
    EXPECT_EQ(response->header("content-encoding").has_value(), c.reply.gzip);
  }
  EXPECT_NE(fake_.requests().back().header("accept-encoding").value_or("").find("gzip"), std::string_view::npos);
}

TEST_F(HttpClientTest, RedirectIsNotFollowed) {
  fake_.on("/moved", FakeReply{302, {{"Location", "https://api.bybit.com/target"}}, ""});
  fake_.on("/target", FakeReply{.body = "followed"});
  auto response = run_co(io_, get(client_, "https://api.bybit.com/moved"));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->reason, "Found");
  EXPECT_EQ(response->header("location"), "https://api.bybit.com/target");
  EXPECT_EQ(fake_.request_count("/target"), 0u);
}

// The head reader hears once, of the answer itself: not of a redirect curl follows, and before the body.
TEST_F(HttpClientTest, HeadReaderHearsTheFinalAnswerOnce) {
  fake_.on("/found", FakeReply{.headers = {{"x-mbx-used-weight-1m", "17"}}, .body = "fine"});
  fake_.on("/missing", FakeReply{404, {}, "gone"});
  fake_.on("/moved", FakeReply{302, {{"Location", "https://api.bybit.com/found"}}, ""});
  struct Case {
    const char* path;
    bool follow;
    int status;
    std::optional<std::string> weight;
  };
  const Case cases[] = {
      {"/found", false, 200, "17"},
      {"/missing", false, 404, std::nullopt},
      {"/moved", true, 200, "17"},
      {"/moved", false, 302, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} follow {}", c.path, c.follow));
    std::vector<int> heads;
    std::optional<std::string> weight;
    bool body_before_head = false;
    HttpRequest request{.url = std::string("https://api.bybit.com") + c.path,
                        .follow_redirects = c.follow,
                        .on_body_part = [&](std::string_view, const HttpResponse&) -> std::expected<void, std::string> {
                          body_before_head = body_before_head || heads.empty();
                          return {};
                        },
                        .on_head = [&](const HttpResponse& head) {
                          heads.push_back(head.status);
                          weight = head.header("x-mbx-used-weight-1m");
                        }};
    auto response = run_co(io_, client_.send(std::move(request)));
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(heads, std::vector<int>{c.status});
    EXPECT_EQ(weight, c.weight);
    EXPECT_FALSE(body_before_head);
  }
}

TEST_F(HttpClientTest, StalledAnswerTimesOut) {
  fake_.on("/warm", FakeReply{.body = "ready"});
  fake_.on("/stall", FakeReply{.body = "late", .delay = std::chrono::seconds(30)});
  // The connection is made first, so the short limit is spent waiting on the answer, not on a handshake that a
  // loaded machine can make last as long.
  ASSERT_TRUE(run_co(io_, get(client_, "https://api.bybit.com/warm")).has_value());
  auto response = run_co(io_, get(client_, "https://api.bybit.com/stall", std::chrono::milliseconds(300)));
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
}

// The cap counts decoded bytes: a gzip body small on the wire but past the cap fails, one at the cap passes, and
// the client serves the next request on.
TEST_F(HttpClientTest, BodyPastItsCapFailsAsTooLarge) {
  const std::string body(100000, 'x');
  fake_.on("/plain", FakeReply{.body = body});
  fake_.on("/zipped", FakeReply{.body = body, .gzip = true});
  struct Case {
    std::string path;
    std::size_t cap;
    bool passes;
  };
  const Case cases[] = {{"/plain", 0, true},         {"/plain", body.size(), true}, {"/plain", body.size() - 1, false},
                        {"/zipped", body.size(), true}, {"/zipped", 1000, false},      {"/plain", 1, false}};
  for (const auto& item : cases) {
    HttpRequest request{.url = "https://api.bybit.com" + item.path, .max_body_bytes = item.cap};
    auto response = run_co(io_, client_.send(std::move(request)));
    SCOPED_TRACE(item.path + " cap " + std::to_string(item.cap));
    if (item.passes) {
      ASSERT_TRUE(response.has_value()) << response.error();
      EXPECT_EQ(response->body, body);
    } else {
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error(), response_too_large_text);
    }
  }
}

// With a part reader the body arrives in parts and none of it stays in the answer; each part sees the status and
// headers, the cap counts every part, and the reader's own error ends the transfer as the request's error.
TEST_F(HttpClientTest, BodyPartsGoToTheirReader) {
  const std::string body(300000, 'y');
  fake_.on("/big", FakeReply{.headers = {{"x-kind", "package"}}, .body = body});
  struct Case {
    std::string_view name;
    std::size_t cap;
    std::size_t refuse_after_bytes;  // 0: take everything
    std::string_view error;          // empty: the request succeeds
  };
  const Case cases[] = {
      {"whole", 0, 0, ""},
      {"at_cap", body.size(), 0, ""},
      {"past_cap", body.size() - 1, 0, response_too_large_text},
      {"reader_refuses", 0, 1, "disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto taken = std::make_shared<std::string>();
    auto parts = std::make_shared<int>(0);
    HttpRequest request{
        .url = "https://api.bybit.com/big",
        .max_body_bytes = c.cap,
        .on_body_part = [&c, taken, parts](std::string_view part,
                                           const HttpResponse& head) -> std::expected<void, std::string> {
          EXPECT_EQ(head.status, 200);
          EXPECT_EQ(head.header("x-kind"), "package");
          ++*parts;
          taken->append(part);
          if (c.refuse_after_bytes != 0 && taken->size() >= c.refuse_after_bytes) {
            return std::unexpected(std::string("disk full"));
          }
          return {};
        }};
    auto response = run_co(io_, client_.send(std::move(request)));
    if (c.error.empty()) {
      ASSERT_TRUE(response.has_value()) << response.error();
      EXPECT_TRUE(response->body.empty());
      EXPECT_EQ(*taken, body);
      EXPECT_GT(*parts, 1);
    } else {
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error(), c.error);
    }
  }
}

// Headers and the first bytes of the body arrive, then nothing: the whole-request limit still ends it, and the
// part that came is not passed off as an answer.
TEST(HttpClientTransport, BodyStalledAfterHeadersTimesOut) {
  fakes::LoopbackAcceptor stalling(
      [](asio::ip::tcp::socket socket) -> asio::awaitable<void> {
        std::string head;
        co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", use_tuple);
        constexpr std::string_view part = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nthe first bytes";
        co_await asio::async_write(socket, asio::buffer(part), use_tuple);
        asio::steady_timer silence(co_await asio::this_coro::executor, std::chrono::seconds(60));
        co_await silence.async_wait(use_tuple);
      },
      std::chrono::seconds(60));
  set_net_overrides({.connect_to = {{"api.binance.com:80", fmt::format("127.0.0.1:{}", stalling.port())}}});
  asio::io_context io;  // outlives the client, as in the fixture
  auto client = make_client();
  auto response = run_co(io, get(client, "http://api.binance.com/fapi/v1/time", std::chrono::milliseconds(300)));
  set_net_overrides({});
  ASSERT_FALSE(response.has_value()) << response->body;
  EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
}

// Sends the head and the first bytes of a body, then holds the connection until the client leaves.
asio::awaitable<void> answer_head_then_stall(asio::ip::tcp::socket socket) {
  std::string head;
  co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", use_tuple);
  constexpr std::string_view part = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 5\r\nContent-Length: 100\r\n\r\nslow";
  co_await asio::async_write(socket, asio::buffer(part), use_tuple);
  char sink[64];
  while (true) {
    auto [error, bytes] = co_await socket.async_read_some(asio::buffer(sink), use_tuple);
    if (error) {
      co_return;
    }
  }
}

// The head is told while the body is still coming: a caller can let go of its claim before the last byte.
TEST(HttpClientTransport, HeadIsToldBeforeASlowBodyEnds) {
  using namespace asio::experimental::awaitable_operators;
  fakes::LoopbackAcceptor stalling(answer_head_then_stall, std::chrono::seconds(60));
  set_net_overrides({.connect_to = {{"api.binance.com:80", fmt::format("127.0.0.1:{}", stalling.port())}}});
  asio::io_context io;  // outlives the client, as in the fixture
  auto client = make_client();
  std::atomic<int> head_status{0};
  std::atomic<bool> retry_after_seen{false};
  HttpRequest request{.url = "http://api.binance.com/fapi/v1/klines",
                      .timeout = std::chrono::seconds(60),
                      .on_head = [&](const HttpResponse& head) {
                        retry_after_seen = head.header("retry-after") == "5";
                        head_status = head.status;
                      }};
  const auto raced = run_co(io, [&]() -> asio::awaitable<std::size_t> {
    auto result = co_await (client.send(std::move(request)) ||
                            testing::yield_until([&] { return head_status.load() != 0; }));
    co_return result.index();
  }());
  set_net_overrides({});
  EXPECT_EQ(raced, 1u) << "the answer ended before its head was told";
  EXPECT_EQ(head_status.load(), 429);
  EXPECT_TRUE(retry_after_seen.load());
}

constexpr std::string_view whole_answer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n\r\nhello world";

// Reads the request, writes the first `cut` bytes of the answer and closes.
asio::awaitable<void> answer_cut_after(asio::ip::tcp::socket socket, const std::atomic<std::size_t>* cut) {
  std::string head;
  co_await asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", use_tuple);
  co_await asio::async_write(socket, asio::buffer(whole_answer.substr(0, cut->load())), use_tuple);
}

// The client's reads end after the Nth byte of the answer, for every N: each cut answer is an error, never a part
// passed off as the body, and the same client goes on to the next request; only the whole answer is the body.
TEST(HttpClientTransport, AnAnswerCutAfterAnyByteIsAnErrorAndTheClientGoesOn) {
  std::atomic<std::size_t> cut{0};
  fakes::LoopbackAcceptor cutting(
      [&cut](asio::ip::tcp::socket socket) { return answer_cut_after(std::move(socket), &cut); },
      std::chrono::seconds(110));
  set_net_overrides({.connect_to = {{"api.binance.com:80", fmt::format("127.0.0.1:{}", cutting.port())}}});
  asio::io_context io;  // outlives the client, as in the fixture
  auto client = make_client();
  for (std::size_t bytes = 0; bytes <= whole_answer.size(); ++bytes) {
    SCOPED_TRACE(fmt::format("cut after {} bytes", bytes));
    cut.store(bytes);
    auto response = run_co(io, get(client, "http://api.binance.com/fapi/v1/time", std::chrono::seconds(10)));
    if (bytes < whole_answer.size()) {
      EXPECT_FALSE(response.has_value()) << response->status << " " << response->body;
      if (!response) {
        EXPECT_FALSE(response.error().empty());
      }
    } else {
      ASSERT_TRUE(response.has_value()) << response.error();
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(response->body, "hello world");
    }
  }
  set_net_overrides({});
}

TEST_F(HttpClientTest, UntrustedCertificateIsRefused) {
  auto overrides = fake_.overrides_for({"api.bybit.com:443"});
  overrides.extra_ca_pem.clear();
  set_net_overrides(overrides);
  auto response = run_co(io_, get(client_, "https://api.bybit.com/v5/market/time"));
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().find("certificate"), std::string::npos) << response.error();
}

TEST_F(HttpClientTest, ThousandConcurrentRequestsGetTheirOwnBodies) {
  fake_.on("/echo", [](const ServerRequest& request) { return FakeReply{.body = request.target}; });
  constexpr int count = 1000;
  std::vector<std::string> bodies(count);
  int done = 0;
  for (int index = 0; index < count; ++index) {
    // The time-out is generous: this checks that answers reach their own requests, not speed.
    asio::co_spawn(io_, get(client_, fmt::format("https://api.bybit.com/echo?n={}", index), std::chrono::seconds(90)),
                   [&, index](std::exception_ptr, HttpResult result) {
                     bodies[index] = result ? result->body : result.error();
                     ++done;
                   });
  }
  io_.run_for(std::chrono::seconds(100));
  ASSERT_EQ(done, count);
  for (int index = 0; index < count; ++index) {
    EXPECT_EQ(bodies[index], fmt::format("/echo?n={}", index));
  }
}

// The request is dropped only once the server holds it, so the transfer is cut mid-flight, not in the queue.
TEST_F(HttpClientTest, DroppedRequestIsCancelledAndClientGoesOn) {
  using namespace asio::experimental::awaitable_operators;
  fake_.on("/stall", FakeReply{.body = "late", .delay = std::chrono::seconds(30)});
  fake_.on("/after", FakeReply{.body = "after"});
  const auto after = run_co(io_, [&]() -> asio::awaitable<std::string> {
    auto raced = co_await (get(client_, "https://api.bybit.com/stall") ||
                           run_blocking([this] { return fake_.wait_for([this] { return fake_.request_count("/stall") == 1; }); }));
    EXPECT_EQ(raced.index(), 1u);
    EXPECT_TRUE(raced.index() == 1 && std::get<1>(raced)) << "the stalled request never reached the server";
    auto response = co_await get(client_, "https://api.bybit.com/after");
    co_return response ? response->body : response.error();
  }());
  EXPECT_EQ(after, "after");
}

TEST_F(HttpClientTest, ClientDestroyedMidRequestCompletesTheAwait) {
  fake_.on("/stall", FakeReply{.body = "late", .delay = std::chrono::seconds(30)});
  asio::io_context io;
  std::optional<HttpResult> result;
  auto client = std::make_unique<HttpClient>(make_client());
  asio::co_spawn(io, get(*client, "https://api.bybit.com/stall"),
                 [&](std::exception_ptr, HttpResult value) { result = std::move(value); });
  std::thread runner([&] { io.run_for(std::chrono::seconds(10)); });  // ends once the await completes
  const bool reached = fake_.wait_for([&] { return fake_.request_count("/stall") == 1; });
  client.reset();
  runner.join();
  ASSERT_TRUE(reached);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), "http client stopped");
}

// The exit's case: the await keeps its own client alive (as a task holding the client's owner does), so no
// owner's end stops it; stopping every client completes the await, and the client goes with it.
TEST_F(HttpClientTest, StoppingEveryClientEndsAnAwaitThatKeepsItsClientAlive) {
  fake_.on("/stall", FakeReply{.body = "late", .delay = std::chrono::seconds(30)});
  asio::io_context io;
  std::optional<HttpResult> result;
  auto client = std::make_shared<HttpClient>(make_client());
  const std::weak_ptr<HttpClient> watched = client;
  asio::co_spawn(io, [](std::shared_ptr<HttpClient> kept) -> asio::awaitable<HttpResult> {
    co_return co_await get(*kept, "https://api.bybit.com/stall");
  }(std::move(client)), [&](std::exception_ptr, HttpResult value) { result = std::move(value); });
  std::thread runner([&] { io.run_for(std::chrono::seconds(10)); });  // ends once the await completes
  const bool reached = fake_.wait_for([&] { return fake_.request_count("/stall") == 1; });
  stop_every_http_client();
  runner.join();
  ASSERT_TRUE(reached);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), "http client stopped");
  EXPECT_TRUE(watched.expired());
}

TEST(HttpClientTransport, ConnectFailureIsTheErrorText) {
  set_net_overrides({.connect_to = {{"api.bybit.com:443", "127.0.0.1:1"}}});
  asio::io_context io;  // outlives the client, as in the fixture
  auto client = make_client();
  auto response = run_co(io, get(client, "https://api.bybit.com/v5/market/time"));
  set_net_overrides({});
  ASSERT_FALSE(response.has_value());
  EXPECT_NE(response.error().find("onnect"), std::string::npos) << response.error();
}

// The proxy named by http_proxy gets the request in absolute form.
TEST(HttpClientProxy, EnvironmentProxyIsUsed) {
  FakeServer proxy({.tls = false});
  proxy.on("/v3/ping", FakeReply{.body = "via proxy"});
  const auto proxy_url = proxy.http_base();
  ::setenv("http_proxy", proxy_url.c_str(), 1);
  asio::io_context io;  // outlives the client, as in the fixture
  auto client = make_client();
  auto response = run_co(io, get(client, "http://api.example.test/v3/ping"));
  ::unsetenv("http_proxy");
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->body, "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests().front().target, "http://api.example.test/v3/ping");
}

// A proxy named by https_proxy carries TLS requests through a CONNECT tunnel: the certificate is still checked
// for the real host, and the proxy's own answer never shows among the response's headers nor as its head.
TEST(HttpClientProxy, TlsGoesThroughTheEnvironmentProxysTunnel) {
  FakeServer fake({.hosts = {"api.example.test"}});
  fake.on("/v3/ping", FakeReply{.body = "through the tunnel"});
  fakes::ConnectProxy proxy(fake.port());
  set_net_overrides({.extra_ca_pem = fake.ca_pem()});
  ::setenv("https_proxy", proxy.url().c_str(), 1);
  asio::io_context io;  // outlives the client, as in the fixture
  auto client = make_client();
  std::vector<bool> heads;  // whether each told head carried the proxy's agent
  HttpRequest request{.url = "https://api.example.test/v3/ping",
                      .on_head = [&heads](const HttpResponse& head) { heads.push_back(head.header("proxy-agent").has_value()); }};
  auto response = run_co(io, client.send(std::move(request)));
  ::unsetenv("https_proxy");
  set_net_overrides({});
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "through the tunnel");
  EXPECT_EQ(response->header("proxy-agent"), std::nullopt);
  EXPECT_EQ(heads, std::vector<bool>{false}) << "the proxy's answer was told as the head";
  EXPECT_EQ(proxy.targets(), std::vector<std::string>{"api.example.test:443"});
  EXPECT_EQ(fake.request_count("/v3/ping"), 1u);
}

}  // namespace
}  // namespace kestrune::net
