#include "news/news_polls.hpp"
#include "news/news_publish.hpp"
#include "store/store.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "news/news_rig.hpp"
#include "news/news_stream.hpp"
#include "news/telegram_reader.hpp"

namespace kestrune::news {
namespace {

using testing::NewsRig;
using namespace std::chrono_literals;

class NewsPolls : public ::testing::Test {
protected:
  std::shared_ptr<NewsState> make(NewsCfg cfg) {
    news_ = std::make_shared<NewsState>(std::move(cfg));
    return news_;
  }
  void poll(const PollSource& source) { rig_.hub().spawn(news_poll_task(rig_.hub(), rig_.market(), news_, source)); }
  void read_telegram() { rig_.hub().spawn(telegram_reader(rig_.hub(), rig_.market(), news_)); }
  std::optional<SourceStatus> status(const std::string& key) { return rig_.status(key, *news_); }

  NewsRig rig_;
  std::shared_ptr<NewsState> news_;
};

TEST_F(NewsPolls, TreeListPublishesOnlyTheUnseenEveryMinute) {
  std::string list = "[";
  for (int index = 0; index < 40; ++index) {
    list += fmt::format(R"({}{{"_id":"{}","title":"item {}"}})", index == 0 ? "" : ",", index, index);
  }
  list += "]";
  rig_.tree().on("/api/news", fakes::FakeReply{.body = list});
  make(NewsRig::only(true, false));
  for (int index = 0; index < 40; ++index) {
    if (index != 17) {
      news_->mark_seen(fmt::format("tree:{}", index));
    }
  }
  poll(tree_list);
  rig_.rig().advance(4900ms, 100ms);
  EXPECT_EQ(rig_.tree().request_count("/api/news"), 0U) << "the first poll waits 5 s";
  rig_.rig().advance(200ms, 100ms);
  ASSERT_TRUE(rig_.wait([&] { return rig_.published().size() == 1; }));
  EXPECT_EQ(rig_.published_ids(), std::vector<std::string>{"tree:17"});
  EXPECT_EQ(rig_.tree().requests().front().header("user-agent"), "Mozilla/5.0 (Macintosh) Kestrune");
  // A minute after each answer, also when it is an error page (whose status is not looked at), an oversize
  // body or no JSON array; such answers give nothing and the poll goes on.
  rig_.tree().on("/api/news", fakes::FakeReply{.status = 500, .body = R"([{"_id":"x","title":"on a 500"}])"});
  rig_.rig().advance(59s, 1s);
  EXPECT_EQ(rig_.tree().request_count("/api/news"), 1U);
  rig_.rig().advance(1100ms, 100ms);
  ASSERT_TRUE(rig_.wait([&] { return rig_.published().size() == 2; }));
  EXPECT_EQ(rig_.published_ids().back(), "tree:x");
  std::size_t polls = 2;
  for (auto body : {std::string(5 << 20, '['), std::string(R"({"_id":"y","title":"not in a list"})")}) {
    rig_.tree().on("/api/news", fakes::FakeReply{.body = std::move(body)});
    ++polls;
    ASSERT_TRUE(rig_.poll_until([&] { return rig_.tree().request_count("/api/news") == polls; }, 150s, 1s));
  }
  news_->set_cfg(NewsRig::only(false, false));
  rig_.rig().advance(130s, 1s);
  EXPECT_EQ(rig_.tree().request_count("/api/news"), polls) << "switched off: no polls";
  EXPECT_EQ(rig_.published().size(), 2U);
}

// A restart with a full window of stored news: the poll that lists the newest stored items again beside one
// new item publishes the new one alone, poll after poll.
TEST_F(NewsPolls, TheNewestStoredItemsStaySeenAfterARestartWithAFullWindow) {
  auto& store = rig_.hub().market_store();
  const auto now = rig_.rig().now_ms();
  constexpr int stored = static_cast<int>(seed_rows);
  for (int index = 0; index < stored; ++index) {
    const auto ts = now - seed_window_ms + 60000 + index * 1000;
    store.insert_feed(ts, "news", "",
                      fmt::format(R"({{"id":"tree:s{}","src":"tree","src_name":"Tree \u00b7 Binance","ts":{},"title":"t"}})",
                                  index, ts));
  }
  std::string list = R"([{"_id":"fresh","title":"new item"})";
  for (int index = stored - 40; index < stored; ++index) {
    list += fmt::format(R"(,{{"_id":"s{}","title":"stored {}"}})", index, index);
  }
  rig_.tree().on("/api/news", fakes::FakeReply{.body = list + "]"});
  make(NewsRig::only(true, false));
  seed_seen_ids(rig_.hub(), *news_);
  poll(tree_list);
  // The sixth poll starts a minute after the fifth answer was read.
  ASSERT_TRUE(rig_.poll_until([&] { return rig_.tree().request_count("/api/news") == 6; }, 7min, 1s));
  ASSERT_TRUE(rig_.wait([&] { return !rig_.published().empty(); }));
  EXPECT_EQ(rig_.published_ids(), std::vector<std::string>{"tree:fresh"});
  EXPECT_EQ(store.recent_feed("news", 0, stored + 10).size(), static_cast<std::size_t>(stored) + 1)
      << "no row stored twice";
}

std::string rss_entry(int index, std::string_view link) {
  return fmt::format("<item><title>News {}</title><link>{}</link><pubDate>Tue, 03 Jun 2025 12:05:{:02} +0000</pubDate>"
                     "</item>",
                     index, link, index);
}

TEST_F(NewsPolls, BweStreamAndFeedShareIdentifiersAndTheFeedGoesLastToFirst) {
  rig_.bwe().on_ws("/ws", fakes::WsScript{.steps = {fakes::ws_send(net::WsFrame::text(
                              R"({"news_title":"News 3","url":"  https://bwe/3 "})"))}});
  std::string feed = "<rss><channel><title>BWE</title>";
  for (int index = 0; index < 10; ++index) {
    feed += rss_entry(index, fmt::format("https://bwe/{}", index));
  }
  feed += "<item><title><![CDATA[Hidden]]></title><link>https://bwe/c</link>"
          "<pubDate>Tue, 03 Jun 2025 12:05:09 +0000</pubDate></item></channel></rss>";
  rig_.bwe().on("/", fakes::FakeReply{.body = feed});
  make(NewsRig::only(false, true));
  rig_.hub().spawn(news_stream_task(rig_.hub(), rig_.market(), news_, bwe_stream));
  ASSERT_TRUE(rig_.wait([&] { return rig_.published().size() == 1; }));
  poll(bwe_rss);
  rig_.rig().advance(3100ms, 100ms);
  ASSERT_TRUE(rig_.wait([&] { return rig_.published().size() == 10; }));
  EXPECT_EQ(rig_.published_ids(),
            (std::vector<std::string>{"bwe:https://bwe/3", "bwe:https://bwe/9", "bwe:https://bwe/8", "bwe:https://bwe/7",
                                      "bwe:https://bwe/6", "bwe:https://bwe/5", "bwe:https://bwe/4", "bwe:https://bwe/2",
                                      "bwe:https://bwe/1", "bwe:https://bwe/0"}));
  EXPECT_EQ(rig_.published()[1].at("ts"), 1748952309000);
}

std::string tg_page(std::string_view title, std::string_view posts) {
  return fmt::format(R"(<html><meta property="og:title" content="{}">{}</html>)", title, posts);
}

std::string tg_post(std::string_view id, std::string_view text) {
  return fmt::format(R"(<div data-post="{}"><div class="tgme_widget_message_text">{}</div>)"
                     R"(<time datetime="2025-06-03T12:05:09+00:00"></time></div>)",
                     id, text);
}

// A service that moves its page is followed on its own host; a hop to any other host is refused by name.
TEST_F(NewsPolls, MovedPagesAreFollowedOnTheServicesOwnHost) {
  rig_.list({"BTCUSDT"});
  rig_.tree().on("/api/news", fakes::FakeReply{.status = 301, .headers = {{"location", "/api/news-v2"}}});
  rig_.tree().on("/api/news-v2", fakes::FakeReply{.body = R"([{"_id":"moved","title":"from the new list"}])"});
  rig_.tree().on("/s/moved", fakes::FakeReply{.status = 302, .headers = {{"location", "https://t.me/s/moved_here"}}});
  rig_.tree().on("/s/moved_here", fakes::FakeReply{.body = tg_page("Moved", tg_post("moved/1", "Update $BTC"))});
  rig_.tree().on("/s/offsite", fakes::FakeReply{.status = 302, .headers = {{"location", "https://evil.example/s"}}});
  make(NewsRig::only(true, false, {{"moved"}, {"offsite"}}));
  poll(tree_list);
  read_telegram();
  ASSERT_TRUE(rig_.poll_until([&] { return status("tg:offsite").has_value() && rig_.published().size() == 2; },
                                 60s, 500ms));
  EXPECT_EQ(status("tg:moved"), (SourceStatus{true, ""}));
  EXPECT_EQ(status("tg:offsite"), (SourceStatus{false, "redirect to evil.example refused"}));
  auto ids = rig_.published_ids();
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"tg:moved/1", "tree:moved"}));
}

TEST_F(NewsPolls, TelegramChannelsByCleanNameWithStatusAndPauses) {
  rig_.list({"BTCUSDT"});
  rig_.tree().on("/s/binance_announcements",
                 fakes::FakeReply{.body = tg_page("Binance &amp; Co", tg_post("binance_announcements/1",
                                                                              "Market update $BTC<br/>details"))});
  rig_.tree().on("/s/private", fakes::FakeReply{.body = tg_page("P", R"(<div data-post="private/1">picture</div>)")});
  rig_.tree().on("/s/limited", fakes::FakeReply{.status = 429});
  rig_.tree().on("/s/big", fakes::FakeReply{.body = std::string(5 << 20, 'x')});
  make(NewsRig::only(false, false, {{"@@binance_announcements", "listings"},
                                    {"https://t.me/s/binance_announcements"},
                                    {"t.me/binance_announcements"},
                                    {"bad-name"},
                                    {"a/b"},
                                    {"private"},
                                    {"limited"},
                                    {"big"}}));
  read_telegram();
  ASSERT_TRUE(rig_.poll_until([&] { return rig_.tree().request_count("/s/limited") == 1; }, 60s));
  const auto limited_at = rig_.rig().now_ms();
  EXPECT_EQ(rig_.tree().request_count("/s/binance_announcements"), 3U);
  ASSERT_TRUE(rig_.poll_until([&] { return rig_.tree().request_count("/s/big") == 1; }, 120s, 500ms));
  EXPECT_GE(rig_.rig().now_ms() - limited_at, 61400) << "a 429 delays the next channel by 61.5 s";
  ASSERT_TRUE(rig_.wait([&] { return status("tg:big").has_value(); }));

  const auto statuses = news_->status();
  EXPECT_EQ(statuses, (std::map<std::string, SourceStatus>{
                          {"tg:big", {false, "response too large"}},
                          {"tg:binance_announcements", {true, ""}},
                          {"tg:limited", {false, "HTTP 429"}},
                          {"tg:private", {false, std::string(no_posts_note)}},
                      }));
  const auto items = rig_.published();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].at("src_name"), "Binance & Co");
  EXPECT_EQ(items[0].at("tag"), "listing");
  EXPECT_EQ(items[0].at("coins"), (boost::json::array{"BTCUSDT"}));
  EXPECT_EQ(items[0].at("url"), "https://t.me/binance_announcements/1");
  EXPECT_EQ(items[0].at("body"), "details");
}

}  // namespace
}  // namespace kestrune::news
