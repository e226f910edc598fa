/*
 * Checks how one JSON message of the Tree service becomes an item with coin hints, or nothing at
 * all. A helper parses the text and passes a fixed receive time, so a test can tell a time taken
 * from the message from the fallback. One test covers messages to skip, the others how the fields
 * are formed.
 */
#include "news/tree_item.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::news {
namespace {

constexpr std::int64_t received = 1'700'000'000'000;

std::optional<SourceItem> parse(std::string_view text) {
  return parse_tree_news_item(boost::json::parse(text), received);
}

TEST(ParseTreeNewsItem, SkipsWhatIsNoNews) {
  // The first six have a good identifier and title, so only their source or address rules them
  // out. The rest lack a string identifier or title, or are no object.
  const std::string_view cases[] = {
      R"({"_id":"1","title":"t","source":"blog"})",
      R"({"_id":"1","title":"t","source":"blogs"})",
      R"({"_id":"1","title":"t","source":"twitter"})",
      R"({"_id":"1","title":"t","url":"https://x.com/someone/status/1"})",
      R"({"_id":"1","title":"t","link":"see https://mobile.twitter.com/a"})",
      R"({"_id":"1","title":"t","url":"https://netflix.com/a"})",  // a longer host ending in the short domain
      R"({"title":"t"})",
      R"({"_id":1,"title":"t"})",
      R"({"_id":"1"})",
      R"({"_id":"1","title":["t"]})",
      R"(["_id","title"])",
      "null",
  };
  for (const auto text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text).has_value());
  }
}

TEST(ParseTreeNewsItem, FormsTheItem) {
  const auto got = parse(R"({"_id":"abc","title":"Binance Will List FOO &amp; BAR\n\n more \n text ",)"
                         R"("source":"Blogs","time":1700000001234,"url":"https://a/b ","link":"https://c",)"
                         R"("symbols":["BTCUSDT_PERP",7,"ETH"],"coin":"SOL","suggestions":[{"coin":"XRP"},"DOGE",{}]})");
  ASSERT_TRUE(got.has_value());
  // Entities are decoded, the first line is the title, and the other lines are trimmed with blank
  // ones left out. The address keeps its trailing space and wins over the link member.
  const NewsItem want{.id = "tree:abc", .ts = 1700000001234, .src = "tree", .src_name = "Tree \u00b7 Blogs",
                      .title = "Binance Will List FOO & BAR", .body = "more\ntext", .url = "https://a/b ",
                      .coins = {}, .tag = "listing"};
  EXPECT_EQ(got->item, want);
  // Hints come from the symbols, then the coin, then the suggestions; a number, a bare string or
  // an empty object among them is skipped. They are kept apart from the item's coins, which stay
  // empty here.
  EXPECT_EQ(got->coin_hints, (std::vector<std::string>{"BTCUSDT", "ETH", "SOL", "XRP"}));
}

TEST(ParseTreeNewsItem, FieldRules) {
  const std::string long_body(800, 'b');
  // No source: the service's own name; a float or missing time: the receive time; the link member as url.
  const auto plain = parse(R"({"_id":"1","title":"Delisting of X","time":1.5,"link":"https://c"})");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->item.src_name, "Tree of Alpha");
  EXPECT_EQ(plain->item.ts, received);
  EXPECT_EQ(plain->item.url, "https://c");
  EXPECT_EQ(plain->item.tag, "delisting");
  EXPECT_TRUE(plain->coin_hints.empty());
  // A one-line title takes the body member's first 700 characters as they stand.
  const auto bodied = parse(R"({"_id":"2","title":"one line","source":"","body":" &amp;)" + long_body + R"("})");
  ASSERT_TRUE(bodied.has_value());
  EXPECT_EQ(bodied->item.src_name, "Tree of Alpha");
  EXPECT_EQ(bodied->item.ts, received);
  // The limit counts raw characters: the space and "&amp;" make 6, which leaves 694 of the 800
  // letters.
  EXPECT_EQ(bodied->item.body, " &amp;" + std::string(694, 'b'));
  // This is the largest unsigned 64-bit number, too big for the signed time, so the receive time
  // is used.
  EXPECT_EQ(parse(R"({"_id":"3","title":"t","time":18446744073709551615})")->item.ts, received);
}

}  // namespace
}  // namespace kestrune::news
