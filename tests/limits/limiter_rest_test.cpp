#include "limits/limiter_rest.hpp"

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "net/net_overrides.hpp"
#include "support/run_co.hpp"

namespace kestrune::limits {
namespace {

using types::VenueId;

// A POST goes out once, whatever comes back: its body is the answer on any status, and only a failure to
// reach the host or a body that is no JSON is an error.
TEST(LimiterRest, PostIsSentOnceAndReadWhateverTheStatus) {
  fakes::FakeServer fake({.hosts = {"api.kucoin.com"}});
  net::set_net_overrides(fake.overrides_for({"api.kucoin.com:443"}));
  struct Case {
    const char* path;
    fakes::FakeReply reply;
    std::string want;
  };
  const Case cases[] = {
      {"/ok", {.status = 200, .body = R"({"data":{"token":"t"}})"}, R"({"data":{"token":"t"}})"},
      {"/refused", {.status = 429, .body = R"({"code":"429000"})"}, R"({"code":"429000"})"},
      {"/server_error", {.status = 503, .body = "[]"}, "[]"},
      {"/not_json", {.status = 200, .body = "<html>"}, "error decoding response body: syntax error"},
  };
  boost::asio::io_context context;  // outlives the clients: until they stop, their threads may post into it
  LimiterRest rest(Limiter::create().value());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    fake.on(test.path, test.reply);
    const auto answer = kestrune::testing::run_co(context, rest.post(VenueId::kucoin, std::string("https://api.kucoin.com") + test.path, 3));
    EXPECT_EQ(answer ? boost::json::serialize(*answer) : answer.error(), test.want);
    EXPECT_EQ(fake.request_count(test.path), 1U) << "never retried";
  }
  for (const auto& request : fake.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_TRUE(request.body.empty());
  }
  net::set_net_overrides({});
}

}  // namespace
}  // namespace kestrune::limits
