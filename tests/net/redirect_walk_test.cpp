#include "net/redirect_walk.hpp"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "support/run_co.hpp"

namespace kestrune::net {
namespace {

using fakes::FakeReply;
using fakes::FakeServer;
using testing::run_co;

// The Tree service's host on a TLS fake, and one other host the walk must not reach.
class RedirectWalk : public ::testing::Test {
protected:
  RedirectWalk() : fake_({.hosts = {"news.treeofalpha.com", "evil.example"}}) {
    set_net_overrides(fake_.overrides_for({"news.treeofalpha.com:443", "evil.example:443"}));
    fake_.on("/api/news", FakeReply{.body = "[]"});
    fake_.on("/elsewhere", FakeReply{.body = "reached"});
  }
  ~RedirectWalk() override { set_net_overrides({}); }

  HttpResult get(const std::string& path) {
    HttpRequest request{.url = "https://news.treeofalpha.com" + path};
    const std::array endpoints{Endpoint::tree_news_rest};
    return run_co(io_, get_on_endpoints(client_, std::move(request), endpoints));
  }
  void redirect(const std::string& from, int status, const std::string& to) {
    fake_.on(from, FakeReply{.status = status, .headers = {{"location", to}}});
  }

  FakeServer fake_;
  boost::asio::io_context io_;
  HttpClient client_ = *HttpClient::create();
};

TEST_F(RedirectWalk, FollowsHopsOnTheServicesHostAndRefusesAnyOther) {
  redirect("/moved", 301, "https://news.treeofalpha.com/api/news");
  redirect("/relative", 302, "/moved");
  redirect("/off-list", 302, "https://evil.example/elsewhere");
  redirect("/plain", 301, "http://news.treeofalpha.com/api/news");
  redirect("/other-port", 307, "https://news.treeofalpha.com:8443/api/news");
  redirect("/bad", 302, "https://[::1");
  struct Case {
    std::string path;
    std::string answer;  // the body, or "error: " and the error
  };
  const Case cases[] = {
      {"/api/news", "[]"},
      {"/moved", "[]"},
      {"/relative", "[]"},
      {"/off-list", "error: redirect to evil.example refused"},
      {"/plain", "error: redirect to news.treeofalpha.com refused"},
      {"/other-port", "error: redirect to news.treeofalpha.com refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto answer = get(c.path);
    EXPECT_EQ(answer ? answer->body : "error: " + answer.error(), c.answer);
  }
  EXPECT_EQ(fake_.request_count("/elsewhere"), 0U) << "a refused hop is never reached";
  const auto bad = get("/bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("bad redirect from 'https://news.treeofalpha.com/bad': ")) << bad.error();
}

TEST_F(RedirectWalk, SixHopsAreFollowedAndASeventhFails) {
  for (int hop = 0; hop < 7; ++hop) {
    redirect("/hop" + std::to_string(hop), 302, "/hop" + std::to_string(hop + 1));
  }
  fake_.on("/hop7", FakeReply{.body = "seven hops away"});
  fake_.on("/hop6", FakeReply{.body = "six hops away"});
  const auto six = get("/hop0");
  ASSERT_TRUE(six) << six.error();
  EXPECT_EQ(six->body, "six hops away");

  redirect("/hop6", 302, "/hop7");
  const auto seven = get("/hop0");
  ASSERT_FALSE(seven);
  EXPECT_EQ(seven.error(), "more than 6 redirects");
  EXPECT_EQ(fake_.request_count("/hop7"), 0U);
}

}  // namespace
}  // namespace kestrune::net
