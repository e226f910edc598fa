#include "news/bwe_item.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::news {
namespace {

constexpr std::int64_t received = 1'700'000'000'000;

std::optional<SourceItem> parse(std::string_view text) {
  return parse_bwe_message(boost::json::parse(text), received);
}

TEST(ParseBweMessage, FormsTheItem) {
  const auto got = parse(R"({"news_title":"<p>Binance will add FOO</p>\n\u2014 source","url":" https://bwe/1 ",)"
                         R"("timestamp":1700000001,"coins_included":["BTC",42,"ETH"],"source_name":"Wire"})");
  ASSERT_TRUE(got.has_value());
  const NewsItem want{.id = "bwe:https://bwe/1", .ts = 1700000001000, .src = "bwe", .src_name = "Wire",
                      .title = "Binance will add FOO", .body = "", .url = "https://bwe/1", .coins = {},
                      .tag = "listing"};
  EXPECT_EQ(got->item, want);
  EXPECT_EQ(got->coin_hints, (std::vector<std::string>{"BTC", "ETH"}));
}

TEST(ParseBweMessage, FieldRules) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::int64_t ts;
    std::string_view id;
    std::string_view src_name;
  };
  const Case cases[] = {
      {"seconds just below the bound", R"({"news_title":"t","timestamp":9999999999})", 9999999999000, "bwe:t",
       "BWEnews"},
      {"milliseconds at the bound", R"({"news_title":"t","timestamp":10000000000})", 10000000000, "bwe:t",
       "BWEnews"},
      {"fraction is the receive time", R"({"news_title":"t","timestamp":1700000001.5})", received, "bwe:t",
       "BWEnews"},
      {"beyond 64 bits", R"({"news_title":"t","timestamp":18446744073709551615})", received, "bwe:t", "BWEnews"},
      {"far negative saturates", R"({"news_title":"t","timestamp":-9223372036854775807})", INT64_MIN, "bwe:t",
       "BWEnews"},
      {"no url: the title names it", R"({"news_title":"Big","source_name":""})", received, "bwe:Big", "BWEnews"},
      {"url of another type", R"({"news_title":"Big","url":5})", received, "bwe:Big", "BWEnews"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse(c.text);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->item.ts, c.ts);
    EXPECT_EQ(got->item.id, c.id);
    EXPECT_EQ(got->item.src_name, c.src_name);
  }
  for (const auto* ignored : {R"({"news_title":"\u2014 only\n\n"})", R"({"title":"t"})", R"(["news_title"])",
                              R"({"news_title":7})"}) {
    SCOPED_TRACE(ignored);
    EXPECT_FALSE(parse(ignored).has_value());
  }
}

TEST(RssTagText, ExactTagsOnly) {
  EXPECT_EQ(rss_tag_text("<title> a </title>", "title"), " a ");
  EXPECT_EQ(rss_tag_text("<title lang=\"en\">a</title>", "title"), std::nullopt);
  EXPECT_EQ(rss_tag_text("<Title>a</Title>", "title"), std::nullopt);
  EXPECT_EQ(rss_tag_text("<title>a", "title"), std::nullopt);
  EXPECT_EQ(rss_tag_text("</title><title>", "title"), std::nullopt);
}

std::string rss_item(std::string_view title, std::string_view link, std::string_view date) {
  return fmt::format("<item><title>{}</title><link>{}</link><pubDate>{}</pubDate></item>", title, link, date);
}

TEST(ParseRssItems, KeepsReadableEntriesInOrder) {
  constexpr std::string_view date = "Tue, 03 Jun 2025 12:05:09 +0000";
  const auto text = "<rss><channel><title>Feed</title><link>https://bwe</link>" + rss_item("One", " https://1 ", date) +
                    rss_item("<![CDATA[Wrapped]]>", "https://2", date) + rss_item("Bad date", "https://3", "someday") +
                    "<item><title>No date</title><link>https://4</link></item>" +
                    "<item><title>No link</title></item>" + rss_item("Epoch", "https://5", "01 Jan 1970 00:00:00 GMT") +
                    rss_item("Two &amp;amp; more", "https://6", " " + std::string(date) + " ") + "</channel></rss>";
  const auto items = parse_rss_items(text);
  EXPECT_EQ(items, (std::vector<RssItem>{{"https://1", 1748952309000, "One"}, {"https://6", 1748952309000, "Two & more"}}));
  EXPECT_TRUE(parse_rss_items("<rss>no items</rss>").empty());
  const auto item = rss_news_item(items.front());
  EXPECT_EQ(item, (NewsItem{.id = "bwe:https://1", .ts = 1748952309000, .src = "bwe", .src_name = "BWEnews",
                            .title = "One", .url = "https://1"}));
}

}  // namespace
}  // namespace kestrune::news
