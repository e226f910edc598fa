/*
 * Runs the stream task of each news service against fake WebSocket servers on virtual time. A test
 * first sets the server's script or route, since the task connects soon after it is spawned, then
 * starts the task with the settings it wants. From then on the test and the task share the news
 * state: the test changes settings through it and reads the status the task reports there. Waiting
 * covers what needs no clock, while advancing steps the clock so that ping, reconnect and back-off
 * delays run out.
 */
#include "news/news_stream.hpp"

#include <atomic>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/loopback_acceptor.hpp"
#include "news/news_rig.hpp"

namespace kestrune::news {
namespace {

using testing::NewsRig;
using namespace std::chrono_literals;

// The extra text goes in raw after the title, so it must begin with a comma and keep the object
// valid JSON.
std::string tree_frame(std::string_view id, std::string_view title, std::string_view extra = "") {
  return fmt::format(R"({{"_id":"{}","title":"{}"{}}})", id, title, extra);
}

// Looks at text frames alone because the task's pings are recorded among the received frames too.
bool sent_text(const fakes::FakeServer& fake) {
  const auto frames = fake.ws_received();
  return std::ranges::any_of(frames, [](const net::WsFrame& frame) { return frame.kind == net::WsFrameKind::text; });
}

class NewsStream : public ::testing::Test {
protected:
  // The state must exist before the task is spawned, and the status helpers below may be called
  // only after this, as the pointer is null until then.
  void start(NewsCfg cfg, const StreamSource& source) {
    news_ = std::make_shared<NewsState>(std::move(cfg));
    rig_.hub().spawn(news_stream_task(rig_.hub(), rig_.market(), news_, source));
  }
  std::optional<SourceStatus> status(const std::string& key) { return rig_.status(key, *news_); }
  bool status_is(const std::string& key, SourceStatus want) { return status(key) == want; }
  // A connect that failed shows its cause until the next try, not "reconnecting".
  std::optional<std::string> connect_failure(const std::string& key) {
    // One snapshot is used for all the checks, so the flag and the note belong to the same moment.
    const auto now = status(key);
    if (!now || now->ok || now->note.empty() || now->note == "reconnecting" || now->note == "off") {
      return std::nullopt;
    }
    return now->note;
  }

  NewsRig rig_;
  std::shared_ptr<NewsState> news_;
};

TEST_F(NewsStream, SwitchedOffConnectsNowhere) {
  start(NewsRig::only(false, false), tree_stream);
  ASSERT_TRUE(rig_.wait([&] { return status_is("tree", {false, "off"}); }));
  rig_.rig().advance(12s, 100ms);
  EXPECT_EQ(rig_.tree().connections(), 0U);
  EXPECT_TRUE(status_is("tree", {false, "off"}));
}

TEST_F(NewsStream, TreeWithoutKeyPublishesPushesAndLogsInOnceAKeyIsSet) {
  rig_.list({"BTCUSDT"});
  // The wanted item comes last on purpose: once it is published, the three frames before it have
  // been passed over. The binary frame holds valid JSON and is dropped for its kind alone.
  rig_.tree().on_ws("/ws", fakes::WsScript{.steps = {
                                               fakes::ws_send(net::WsFrame::text("{not json")),
                                               fakes::ws_send(net::WsFrame::text(tree_frame("b", "blog", R"(,"source":"blog")"))),
                                               fakes::ws_send(net::WsFrame::binary(tree_frame("bin", "binary"))),
                                               fakes::ws_send(net::WsFrame::text(tree_frame(
                                                   "1", "Perp listed", R"(,"symbols":["BTCUSDT_PERP"],"time":5)"))),
                                           }});
  start(NewsRig::only(true, false), tree_stream);
  ASSERT_TRUE(rig_.wait([&] { return rig_.published_ids() == std::vector<std::string>{"tree:1"}; }));
  EXPECT_TRUE(status_is("tree", {true, "no API key: polling the public list every minute"}));
  const auto item = rig_.published().front();
  // The contract must be on the market board for this to match; the "_PERP" ending is cut off
  // first.
  EXPECT_EQ(item.at("coins"), (boost::json::array{"BTCUSDT"}));
  EXPECT_EQ(item.at("ts"), 5);
  EXPECT_FALSE(sent_text(rig_.tree())) << "no key, no login";

  auto cfg = news_->cfg();
  cfg.tree_key = " secret ";
  news_->set_cfg(cfg);
  // The open connection takes up new settings at its next ping, about 25 s on, and then waits
  // about a second to reconnect, so 30 s is enough.
  ASSERT_TRUE(rig_.advance_until([&] { return rig_.tree().connections() == 2; }, 30s));
  ASSERT_TRUE(rig_.wait([&] { return status_is("tree", {true, ""}); }));
  // The status is the task's side and the frame the server's, so each gets its own wait.
  ASSERT_TRUE(rig_.wait([&] { return sent_text(rig_.tree()); }));
  // The key was set with spaces around it, and the login must carry it trimmed.
  EXPECT_TRUE(std::ranges::count(rig_.tree().ws_received(), net::WsFrame::text("login secret")) == 1);
  EXPECT_EQ(rig_.published_ids().size(), 1U) << "the replayed item is a repeat";
}

TEST_F(NewsStream, SwitchingOffWhileConnectedReconnectsThenReportsOff) {
  rig_.tree().on_ws("/ws", fakes::WsScript{});
  start(NewsRig::only(true, false), tree_stream);
  ASSERT_TRUE(rig_.wait([&] { return status(std::string("tree")).has_value() && status("tree")->ok; }));
  ASSERT_TRUE(rig_.wait([&] { return !rig_.tree().ws_received().empty(); })) << "the first ping is at once";
  news_->set_cfg(NewsRig::only(false, false));
  ASSERT_TRUE(rig_.advance_until([&] { return status_is("tree", {false, "reconnecting"}); }, 26s));
  const auto dropped = rig_.rig().now_ms();
  // The bound is one 100 ms step short of the 25 s between pings.
  EXPECT_GE(dropped - hub::testing::start_ms, 24900) << "taken up at the next ping";
  ASSERT_TRUE(rig_.advance_until([&] { return status_is("tree", {false, "off"}); }, 3s));
  // The switch is read again only after the reconnect delay of a second, less one step of slack.
  EXPECT_GE(rig_.rig().now_ms() - dropped, 900);
}

TEST_F(NewsStream, AnOversizeFrameEndsTheConnection) {
  // 2 << 20 is 2,097,152 bytes, and the spaces hold no item even if they were read.
  rig_.bwe().on_ws("/ws", fakes::WsScript{.steps = {fakes::ws_send(net::WsFrame::text(std::string(2 << 20, ' ')))}});
  start(NewsRig::only(false, true), bwe_stream);
  // The live status lasts only until the frame arrives, too short to wait for on a busy machine.
  ASSERT_TRUE(rig_.wait([&] { return rig_.bwe().connections() == 1 && status_is("bwe", {false, "reconnecting"}); }));
  ASSERT_TRUE(rig_.advance_until([&] { return rig_.bwe().connections() >= 2; }, 5s));
  EXPECT_TRUE(rig_.published().empty());
}

TEST_F(NewsStream, FailedConnectsBackOffUpToAMinute) {
  // A peer that hangs up at once: every connect fails its handshake.
  std::atomic<int> accepted{0};
  // The socket belongs to the handler and closes as it returns. The counter is captured by
  // reference, so it is declared before the acceptor and outlives it.
  fakes::LoopbackAcceptor refuser(
      [&accepted](boost::asio::ip::tcp::socket) -> boost::asio::awaitable<void> {
        ++accepted;
        co_return;
      },
      300s);
  NewsRig::route_tree_to(refuser.port());
  start(NewsRig::only(true, false), tree_stream);
  // Accepting comes before the task notes the failure. Waiting for both makes sure the first
  // back-off is counted from a finished attempt.
  ASSERT_TRUE(rig_.wait([&] { return accepted == 1 && connect_failure("tree"); }));
  auto last = rig_.rig().now_ms();
  // The delay doubles from 1 s to 32 s, then stops at 60 s instead of 64 s; the second 60 s shows
  // that it stays there.
  for (const std::int64_t delay_ms : {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
    SCOPED_TRACE(delay_ms);
    const int before = accepted;
    // Long waits take bigger steps to keep their number low: 60000 / 20 gives 3000 ms, while 1000
    // / 20 is raised to 100 ms. The limit below is half as long again plus a second, 91 s for a 60
    // s delay.
    const auto step = std::chrono::milliseconds(std::max<std::int64_t>(100, delay_ms / 20));
    ASSERT_TRUE(rig_.advance_until([&] { return accepted > before; },
                                   std::chrono::milliseconds(delay_ms * 3 / 2 + 1000), step));
    const auto now = rig_.rig().now_ms();
    // The clock moves in steps, so the time read can be off by one: for 60 s at least 57 s must
    // have passed.
    EXPECT_GE(now - last, delay_ms - step.count()) << "no reconnect before the wait is over";
    last = now;
  }
  EXPECT_TRUE(connect_failure("tree")) << status("tree")->note;
}

TEST_F(NewsStream, APeerWithoutTheServicesCertificateGetsNoLogin) {
  rig_.misroute_tree();
  auto cfg = NewsRig::only(true, false);
  // With a key set, the task would log in as soon as a connection stood, so the empty records
  // below mean something.
  cfg.tree_key = "secret";
  start(cfg, tree_stream);
  ASSERT_TRUE(rig_.wait([&] { return connect_failure("tree").has_value(); }));
  EXPECT_NE(connect_failure("tree")->find("certificate"), std::string::npos) << *connect_failure("tree");
  // Lets work still under way finish first, or the checks for nothing received could pass too
  // early.
  rig_.rig().settle();
  EXPECT_TRUE(rig_.bwe().requests().empty());
  EXPECT_TRUE(rig_.bwe().ws_received().empty());
}

TEST_F(NewsStream, BweMessagesBecomeItems) {
  rig_.list({"BTCUSDT", "ETHUSDT"});
  rig_.bwe().on_ws("/ws", fakes::WsScript{.steps = {
                                              fakes::ws_send(net::WsFrame::text(R"({"news_title":"\u2014\n"})")),
                                              fakes::ws_send(net::WsFrame::text("[1,2]")),
                                              fakes::ws_send(net::WsFrame::text(
                                                  R"({"news_title":"Upbit adds X","url":" https://bwe/1 ",)"
                                                  R"("coins_included":["ETH",42,"BTC"],"timestamp":1700000000})")),
                                          }});
  start(NewsRig::only(false, true), bwe_stream);
  ASSERT_TRUE(rig_.wait([&] { return rig_.published().size() == 1; }));
  const auto item = rig_.published().front();
  // The identifier is built from the trimmed address.
  EXPECT_EQ(item.at("id"), "bwe:https://bwe/1");
  // Coins keep the message's order, and the number among them is skipped.
  EXPECT_EQ(item.at("coins"), (boost::json::array{"ETHUSDT", "BTCUSDT"}));
  // The message gives seconds and the item holds milliseconds, hence the three added zeros.
  EXPECT_EQ(item.at("ts"), 1700000000000);
  EXPECT_EQ(item.at("src_name"), "BWEnews");
}

}  // namespace
}  // namespace kestrune::news
