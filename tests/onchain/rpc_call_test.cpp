/*
 * Checks the JSON-RPC call, the removal of endpoints from failure texts and the chunked account
 * reader. A fake node answers under several host names; each test registers replies by path, runs
 * the coroutine on io_ with run_co, then looks at the result and at the requests the fake
 * recorded. Time is real here, so the time-out and pause checks set only lower bounds on what
 * elapsed.
 */
#include "onchain/rpc_call.hpp"

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "fakes/json_rpc_fake.hpp"
#include "support/run_co.hpp"
#include "types/json_write.hpp"

namespace kestrune::onchain {
namespace {

using namespace std::chrono_literals;
using testing::run_co;

// Must stay the same text as the last part of keyed_url and of the paths registered below, or the
// search for a leaked key would prove nothing.
constexpr auto key = "SECRETKEY123";
constexpr auto keyed_host = "eth-mainnet.g.alchemy.com";
constexpr auto keyed_url = "https://eth-mainnet.g.alchemy.com/v2/SECRETKEY123";
constexpr auto public_host = "eth.drpc.org";

// A hang must fail well before the fake would answer; production waits the full 25 s. Calls that the fake
// answers get room for a loaded machine, where a TLS handshake under the sanitizers can take most of a second.
constexpr auto hang_timeout = 400ms;
constexpr auto answer_timeout = 10s;

// The prefix keeps a result apart from a failure, so one string comparison per row covers both.
std::string outcome(const RpcResult& result) {
  return result ? "ok " + types::write_json(*result) : "failed " + result.error();
}

class RpcCallTest : public ::testing::Test {
protected:
  RpcResult call(const std::string& url, std::string method = "eth_blockNumber",
                 boost::json::value params = boost::json::array{}, std::chrono::milliseconds timeout = answer_timeout) {
    // The outer limit of 20 s is longer than the 10 s a call gets by default, so a slow call ends
    // by its own time-out and returns a failure text.
    return run_co(io_, rpc_call(RpcLink{client_, timeout}, url, std::move(method), std::move(params)), 20s);
  }

  // The client goes first: its thread posts each answer into the context, which must outlive the post.
  boost::asio::io_context io_;
  net::HttpClient client_ = net::HttpClient::create({.user_agent = std::string(net::product_user_agent)}).value();
  // All the hosts share one set of handlers; a handler that must tell them apart reads the host
  // header.
  fakes::JsonRpcFake node_{{keyed_host, public_host, "mainnet.helius-rpc.com", "api.mainnet-beta.solana.com"}};
};

// The body decides before the HTTP status does. An error member fails the call even when it is
// null and a result stands beside it, and its message is used if it has one, otherwise "rpc
// error". A body that parses but has neither member counts as a null result. The status reaches
// the text only when the body is not JSON, as with the HTML page under 503.
TEST_F(RpcCallTest, AnswersBecomeAResultOrOneFailureText) {
  const struct {
    std::string_view name;
    fakes::FakeReply reply;
    std::string want;
  } cases[] = {
      {"hex_result", fakes::rpc_result("0x10"), R"(ok "0x10")"},
      {"null_result", fakes::rpc_result(nullptr), "ok null"},
      // The id is never compared.
      {"neither_result_nor_error", {.body = R"({"jsonrpc":"2.0","id":7})"}, "ok null"},
      {"array_body", {.body = "[1,2]"}, "ok null"},
      {"error_under_429", fakes::rpc_error(boost::json::parse(R"({"code":-32005,"message":"rate limited"})"), 429),
       "failed rate limited"},
      {"error_under_500", fakes::rpc_error(boost::json::parse(R"({"message":"header not found"})"), 500),
       "failed header not found"},
      {"error_text", fakes::rpc_error("boom"), "failed rpc error"},
      {"error_without_message", fakes::rpc_error(boost::json::parse(R"({"code":1})")), "failed rpc error"},
      {"error_null_beside_result", {.body = R"({"error":null,"result":"0x1"})"}, "failed rpc error"},
      {"html_503", fakes::html_page(503), "failed HTTP 503 Service Unavailable: syntax error"},
      {"empty_body", {.status = 502, .body = ""}, "failed HTTP 502 Bad Gateway: incomplete JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row registers the same path, so the newest reply has to replace the one before it.
    node_.on("/v2/SECRETKEY123", c.reply);
    const auto result = call(keyed_url);
    EXPECT_EQ(outcome(result), c.want);
  }
}

TEST_F(RpcCallTest, SendsOneJsonRpcPost) {
  node_.on("/", fakes::rpc_result("0x1"));
  ASSERT_TRUE(call("https://eth.drpc.org", "eth_getCode", boost::json::array{"0xab", "latest"}).has_value());
  const auto requests = node_.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  // The members are written in byte order, and the parameters pass through unchanged.
  EXPECT_EQ(requests[0].body, R"({"id":1,"jsonrpc":"2.0","method":"eth_getCode","params":["0xab","latest"]})");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("user-agent"), "Kestrune");
}

// A node that never answers fails at the time-out, and the text gives away neither host nor key.
TEST_F(RpcCallTest, HangingNodeFailsWithoutItsUrl) {
  node_.on("/v2/SECRETKEY123", fakes::hang());
  const auto started = std::chrono::steady_clock::now();
  // Passes the short time-out explicitly; with the default the test would wait 10 s.
  const auto result = call(keyed_url, "eth_blockNumber", boost::json::array{}, hang_timeout);
  ASSERT_FALSE(result.has_value());
  // Shows that the call really waited: a refused connection would also fail, but sooner than 400
  // ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, hang_timeout);
  EXPECT_EQ(result.error().find(key), std::string::npos) << result.error();
  EXPECT_EQ(result.error().find("alchemy"), std::string::npos) << result.error();
  // An empty text would pass both searches above without telling the user anything.
  EXPECT_FALSE(result.error().empty());
}

// Whichever part of the URL appears in the text, be it the whole, the host or the path, becomes
// "the node". A full URL is replaced once, not piece by piece, so port 8545 inside it goes too,
// while the port 443 that the second URL doesn't contain stays. A text that mentions no part of
// the URL is returned as it was.
TEST(RpcFailureText, LeavesOutUrlHostAndKey) {
  const struct {
    std::string_view text, url, want;
  } cases[] = {
      {"Could not resolve host: eth-mainnet.g.alchemy.com", keyed_url, "Could not resolve host: the node"},
      {"Failed to connect to mainnet.helius-rpc.com port 443", "https://mainnet.helius-rpc.com/?api-key=K",
       "Failed to connect to the node port 443"},
      {"bad URL https://x.io:8545/v2/K", "https://x.io:8545/v2/K", "bad URL the node"},
      {"GET /v2/K failed", "https://x.io/v2/K", "GET the node failed"},
      {"Operation timed out after 25000 milliseconds", "https://x.io/", "Operation timed out after 25000 milliseconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(without_endpoint(std::string(c.text), c.url), c.want);
  }
}

// Numbered names make both the order and the chunk visible: with 100 per chunk, the chunks start
// at Acct0, Acct100 and Acct200.
std::vector<std::string> addresses(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t index = 0; index < count; ++index) {
    out.push_back("Acct" + std::to_string(index));
  }
  return out;
}

// Answers each chunk with one value per address: the address itself, so the order can be checked.
fakes::FakeReply echo_accounts(const net::ServerRequest& request) {
  const auto body = fakes::rpc_body(request);
  boost::json::array values;
  for (const auto& address : body.at("params").at(0).as_array()) {
    values.push_back(address);
  }
  // The reader has to take the "value" member and ignore the context beside it.
  return fakes::rpc_result(boost::json::object{{"context", {{"slot", 1}}}, {"value", values}});
}

TEST_F(RpcCallTest, AccountsGoInChunksOfOneHundredWithAPauseAfterEach) {
  node_.on("/", echo_accounts);
  const auto started = std::chrono::steady_clock::now();
  const auto read = run_co(io_,
                           get_multiple_accounts(RpcLink{client_, answer_timeout},
                                                 {"https://api.mainnet-beta.solana.com"}, addresses(250)),
                           30s);
  // Three chunks give three pauses, so there is one after the last chunk as well.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3 * accounts_pause);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 250u);
  // The last address comes back in the last place, so the chunks are joined in the order asked.
  EXPECT_EQ((*read)[249], "Acct249");
  std::vector<std::size_t> chunks;
  for (const auto& call : node_.calls()) {
    EXPECT_EQ(call.body.at("method"), "getMultipleAccounts");
    EXPECT_EQ(types::write_json(call.body.at("params").at(1)), R"({"encoding":"jsonParsed"})");
    chunks.push_back(call.body.at("params").at(0).as_array().size());
  }
  // 250 addresses split into 100 + 100 + 50.
  EXPECT_EQ(chunks, (std::vector<std::size_t>{100, 100, 50}));
  // No addresses give a present but empty list, which callers can tell from the absent result of a
  // failed read.
  EXPECT_EQ(run_co(io_, get_multiple_accounts(RpcLink{client_, answer_timeout},
                                              {"https://api.mainnet-beta.solana.com"}, {})),
            std::vector<boost::json::value>{});
}

// The first endpoint fails every chunk but the first; the second answers until the third chunk, which nobody
// answers: what was gathered is dropped.
TEST_F(RpcCallTest, AChunkFailingOnEveryEndpointMakesTheReadAbsent) {
  // Copies the address out, because the parsed body is a temporary that is gone when the lambda
  // returns.
  const auto chunk_start = [](const net::ServerRequest& request) {
    return std::string(fakes::rpc_body(request).at("params").at(0).at(0).as_string());
  };
  node_.on("/", [&](const net::ServerRequest& request) {
    const auto first = chunk_start(request);
    if (request.header("host") == "mainnet.helius-rpc.com") {
      // A 503 with an HTML page makes this endpoint fail for the chunks starting at Acct100 and
      // Acct200.
      return first == "Acct0" ? echo_accounts(request) : fakes::html_page(503);
    }
    // This reply is a valid JSON-RPC result, yet its null "value" must count as a failure of the
    // chunk.
    return first == "Acct200" ? fakes::rpc_result(boost::json::object{{"value", nullptr}}) : echo_accounts(request);
  });
  const auto read = run_co(io_,
                           get_multiple_accounts(RpcLink{client_, answer_timeout},
                                                 {"https://mainnet.helius-rpc.com/?api-key=K",
                                                  "https://api.mainnet-beta.solana.com"},
                                                 addresses(250)),
                           30s);
  EXPECT_FALSE(read.has_value());
  // That is 1 + 2 + 2 calls. Each chunk begins again at the first endpoint; staying with the
  // second one after chunk 2 would give 4.
  EXPECT_EQ(node_.calls().size(), 5u) << "chunk 1 once, chunks 2 and 3 on both endpoints";
}

}  // namespace
}  // namespace kestrune::onchain
