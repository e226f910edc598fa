/*
 * Checks the step that takes one news item to the hub: repeats are dropped by identifier, coins
 * are worked out, and the item is both stored as a feed row and sent as a feed event. The fixture
 * runs the rig's hub with the switchable sources off, so items come from direct calls. Those calls
 * share one news state, and with it the identifiers already seen. One test drives the set of seen
 * identifiers alone, and the last fills it from stored rows before it publishes.
 */
#include "news/news_publish.hpp"

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "news/news_rig.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::news {
namespace {

using testing::NewsRig;

NewsItem item(std::string id, std::string title = "Some news") {
  return NewsItem{.id = std::move(id), .ts = 1000, .src = "tg", .src_name = "Ch", .title = std::move(title)};
}

TEST(SeenIds, ForgetsTheOldestPastTheCap) {
  SeenIds seen;
  EXPECT_TRUE(seen.mark("old"));
  EXPECT_FALSE(seen.mark("old"));
  // "old" already holds one place, so cap - 1 more fill the set exactly and push nothing out.
  for (std::size_t count = 0; count < SeenIds::cap - 1; ++count) {
    EXPECT_TRUE(seen.mark(fmt::format("id{}", count)));
  }
  EXPECT_FALSE(seen.mark("old")) << "5000 held: still remembered, and a repeat does not move it";
  EXPECT_TRUE(seen.mark("newest"));
  EXPECT_TRUE(seen.mark("old")) << "forgotten after 5000 newer identifiers";
  // Adding "old" again pushed out "id0", so "id1" is still held. It has to be asked before "id0",
  // whose own return pushes out "id1".
  EXPECT_FALSE(seen.mark("id1"));
  EXPECT_TRUE(seen.mark("id0")) << "the re-added old identifier pushed out the next oldest";
}

class NewsPublish : public ::testing::Test {
protected:
  NewsRig rig_;
  NewsState news_{NewsRig::only(false, false)};
  CoinMap coins_ = coin_map_of(std::vector<std::string>{"BTCUSDT", "ETHUSDT"});

  void publish(NewsItem news_item, std::vector<std::string> hints = {}) {
    publish_news_item(rig_.hub(), news_, std::move(news_item), coins_, hints);
  }
  std::vector<std::string> stored_rows() {
    return rig_.hub().market_store().recent_feed("news", 0, 100);
  }
};

TEST_F(NewsPublish, StoresAndSendsTheItemOnce) {
  // The dropped item must not use up its identifier: the full item below has the same one and
  // still has to get through.
  publish(item("tg:a/1", ""));
  EXPECT_TRUE(rig_.published().empty()) << "an empty title is dropped";
  auto full = item("tg:a/1", "Binance lists $ETH");
  full.body = "and (BTC)";
  full.url = "https://t.me/a/1";
  full.tag = "listing";
  publish(full, {"BTC"});
  publish(full);
  const auto events = rig_.rig().events().of("feed");
  ASSERT_EQ(events.size(), 1U);
  // The event carries the same JSON under "ev" as the stored row, with the keys in alphabetical
  // order, so both are compared as text.
  const std::string want_item =
      R"j({"body":"and (BTC)","coins":["BTCUSDT","ETHUSDT"],"id":"tg:a/1","src":"tg","src_name":"Ch",)j"
      R"j("tag":"listing","title":"Binance lists $ETH","ts":1000,"url":"https://t.me/a/1"})j";
  EXPECT_EQ(types::write_json(events[0]), R"({"ev":)" + want_item + R"(,"kind":"news"})");
  EXPECT_EQ(stored_rows(), std::vector<std::string>{want_item});
  EXPECT_EQ(rig_.hub().market_store().feed_range("news", "BTCUSDT", 0, INT64_MAX).size(), 1U) << "sym is the first coin";
}

TEST_F(NewsPublish, CoinsGivenAreKeptAndNoCoinsGiveAnEmptySym) {
  auto given = item("bwe:1", "$BTC");
  // The title names BTC, but coins already set by the source win and nothing is added from the
  // text.
  given.coins = {"ETHUSDT"};
  publish(given);
  publish(item("bwe:2", "nothing here"));
  const auto items = rig_.published();
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].at("coins"), (boost::json::array{"ETHUSDT"}));
  EXPECT_TRUE(items[1].at("coins").as_array().empty());
  EXPECT_EQ(rig_.hub().market_store().feed_range("news", "", 0, INT64_MAX).size(), 1U);
}

TEST_F(NewsPublish, OneIdFromTwoSourcesAtOnceIsPublishedOnce) {
  constexpr int ids = 200;
  const auto run = [&] {
    for (int index = 0; index < ids; ++index) {
      publish(item(fmt::format("bwe:{}", index)));
    }
  };
  std::thread other(run);
  run();
  // Both threads must be done before the count: 400 calls over 200 identifiers leave 200 items
  // only if checking and marking an identifier is one step.
  other.join();
  EXPECT_EQ(rig_.published().size(), static_cast<std::size_t>(ids));
}

TEST_F(NewsPublish, StartUpClearsTreeRowsAndSeedsTheWindow) {
  auto& store = rig_.hub().market_store();
  const auto now = rig_.rig().now_ms();
  const auto row = [&](std::int64_t ts, std::string_view id, std::string_view src, std::string_view name) {
    store.insert_feed(ts, "news", "",
                      fmt::format(R"({{"id":"{}","src":"{}","src_name":"{}","ts":{},"title":"t"}})", id, src, name, ts));
  };
  // The window's edge is inclusive: a row exactly this old still counts as seen, one a millisecond
  // older does not.
  const auto month_ago = now - seed_window_ms;
  row(now - 1000, "tree:generic", "tree", "Tree of Alpha");
  row(now - 1000, "tree:blogs", "tree", "Tree \u00b7 Blogs");
  row(month_ago - 1, "tree:old-social", "tree", "Tree \u00b7 Twitter");
  row(now - 1000, "tree:named", "tree", "Tree \u00b7 Binance");
  row(now - 1000, "tg:other-src", "tg", "Tree of Alpha");
  row(month_ago, "bwe:edge", "bwe", "BWEnews");
  row(month_ago - 1, "bwe:old", "bwe", "BWEnews");
  // Rows that are no JSON object must neither stop the seeding nor be deleted: nine rows go in,
  // three are deleted, six stay.
  store.insert_feed(now, "news", "", "not json");
  store.insert_feed(now, "news", "", "[1]");
  seed_seen_ids(rig_.hub(), news_);

  const auto left = store.recent_feed("news", 0, 100);
  EXPECT_EQ(left.size(), 6U) << "the three Tree rows of generic, blog and social names are deleted";
  // The generic and blog rows are gone from the store, yet their identifiers lie within the window
  // and stay blocked.
  for (const auto* id : {"tree:generic", "tree:blogs", "tree:named", "tg:other-src", "bwe:edge", "tree:old-social",
                         "bwe:old"}) {
    publish(item(id));
  }
  EXPECT_EQ(rig_.published_ids(), (std::vector<std::string>{"tree:old-social", "bwe:old"}))
      << "only identifiers older than the window come again";
}

}  // namespace
}  // namespace kestrune::news
