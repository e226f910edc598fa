#include "news/news_commands.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "news/news_feed.hpp"
#include "news/news_rig.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::news {
namespace {

using testing::NewsRig;

// The commands start the whole feed; its sources find quiet fakes.
class NewsCommands : public ::testing::Test {
protected:
  NewsCommands() {
    rig_.tree().on_ws("/ws", fakes::WsScript{});
    rig_.tree().on("/api/news", fakes::FakeReply{.body = "[]"});
    rig_.bwe().on_ws("/ws", fakes::WsScript{});
    rig_.bwe().on("/", fakes::FakeReply{.body = ""});
  }
  std::expected<boost::json::object, std::string> set(std::string_view cfg) {
    return feeds_news_set(rig_.hub(), boost::json::parse(cfg));
  }
  std::optional<std::string> stored() { return rig_.hub().market_store().kv_get(std::string(news_cfg_key)); }

  NewsRig rig_;
};

TEST_F(NewsCommands, GetAnswersTheDefaultsAndStatusInByteOrder) {
  const auto reply = feeds_news_get(rig_.hub());
  EXPECT_TRUE(reply.at("status").is_object());
  auto without_status = reply;
  without_status.erase("status");
  EXPECT_EQ(types::write_json(without_status),
            R"({"bwe":true,"telegram":[{"name":"binance_announcements","role":"news"}],"tree":true,"tree_key":""})");
  const auto news = news_feed(rig_.hub());
  news->set_status("tg:z", false, "HTTP 404");
  news->set_status("bwe", true, "");
  const auto text = types::write_json(feeds_news_get(rig_.hub()).at("status"));
  EXPECT_TRUE(text.starts_with(R"({"bwe":{"note":"","ok":true},)")) << text;
  EXPECT_TRUE(text.ends_with(R"("tg:z":{"note":"HTTP 404","ok":false}})")) << text;
  EXPECT_FALSE(stored().has_value()) << "nothing is stored before a save";
}

TEST_F(NewsCommands, SetStoresTidiedSettingsAndRaisesTheGeneration) {
  const auto empty = set("{}");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(stored(), NewsCfg{}.to_json());
  const auto news = news_feed(rig_.hub());
  EXPECT_EQ(news->generation(), 1U);

  const auto reply = set(R"({"telegram":[{"name":"  "},{"name":" @a ","role":"listings"}],"tree":false,"x":1})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(stored(), R"({"telegram":[{"name":" @a ","role":"listings"}],"bwe":true,"tree":false,"tree_key":""})");
  EXPECT_EQ(reply->at("telegram"), boost::json::parse(R"([{"name":" @a ","role":"listings"}])"));
  EXPECT_EQ(news->cfg().telegram, (std::vector<TgChannel>{{" @a ", "listings"}}));
  ASSERT_TRUE(set(R"({"telegram":[{"name":" @a ","role":"listings"}],"tree":false})").has_value());
  EXPECT_EQ(news->generation(), 3U) << "an equal save raises it too";
  EXPECT_TRUE(set(R"({"telegram":[]})").value().at("telegram").as_array().empty());
}

TEST_F(NewsCommands, UnreadableSettingsChangeNothing) {
  struct Case {
    std::string_view name;
    std::string_view cfg;
    std::string_view error;
  };
  const Case cases[] = {
      {"channel without name", R"({"telegram":[{"role":"news"}]})", "missing field `name`"},
      {"bwe null", R"({"bwe":null})", "invalid type: null, expected a boolean"},
      {"bwe one", R"({"bwe":1})", "invalid type: integer `1`, expected a boolean"},
      {"not a record", R"("cfg")", "invalid type: string \"cfg\", expected struct NewsCfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = set(c.cfg);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_FALSE(stored().has_value());
  }
  EXPECT_TRUE(rig_.rig().events().of("feed").empty());
}

TEST_F(NewsCommands, TheKeyGoesOutMaskedAndItsMaskKeepsIt) {
  ASSERT_TRUE(set(R"({"tree_key":"abcdefghijkl"})").has_value());
  const auto reply = feeds_news_get(rig_.hub());
  EXPECT_EQ(reply.at("tree_key"), "****ijkl");
  ASSERT_TRUE(set(R"({"tree_key":"****ijkl","bwe":false})").has_value());
  EXPECT_EQ(news_feed(rig_.hub())->cfg().tree_key, "abcdefghijkl");
  EXPECT_EQ(NewsCfg::read_json(stored().value()).value().tree_key, "abcdefghijkl");
  ASSERT_TRUE(set(R"({"tree_key":""})").has_value());
  EXPECT_EQ(news_feed(rig_.hub())->cfg().tree_key, "") << "an empty key clears it";
}

TEST_F(NewsCommands, TheFeedStartsFromStoredSettingsOrTheDefaults) {
  rig_.hub().market_store().kv_set(std::string(news_cfg_key), R"({"bwe":false,"bwe":true})");
  EXPECT_EQ(news_feed(rig_.hub())->cfg(), NewsCfg{});
  EXPECT_EQ(stored(), R"({"bwe":false,"bwe":true})") << "the unreadable text stays until a save";
}

TEST(NewsFeedStart, ReadsTheStoredSettings) {
  NewsRig rig;
  rig.hub().market_store().kv_set(std::string(news_cfg_key), R"({"tree":false,"bwe":false,"telegram":[]})");
  const auto news = news_feed(rig.hub());
  EXPECT_EQ(news->cfg(), NewsRig::only(false, false));
  ASSERT_TRUE(rig.wait([&] {
    const auto status = news->status();
    return status.contains("tree") && status.contains("bwe");
  }));
  EXPECT_EQ(news->status().at("tree"), (SourceStatus{false, "off"}));
  EXPECT_EQ(news->status().at("bwe"), (SourceStatus{false, "off"}));
}

}  // namespace
}  // namespace kestrune::news
