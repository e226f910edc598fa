/*
 * Pins how news items are turned into coins, a title with a body, and a listing tag. Coins are the
 * part of a symbol before its first underscore. Free text is split into trimmed lines without the
 * blank ones; the first becomes the title and the rest the body, each cut by characters rather
 * than bytes. The tag depends on words in the text and on the role of the source.
 */
#include "readers/news_text.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::readers {
namespace {

// An empty coin and no coin differ: `"_X"` is text with nothing before the underscore and gives an
// empty string, while a value that is not text gives an empty optional.
TEST(CoinOfSymbolText, Table) {
  struct Case {
    std::string_view input;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"("BTC_USDT")", "BTC"}, {R"("ETH")", "ETH"}, {R"("_X")", ""}, {R"("A_B_C")", "A"}, {R"("")", ""},
      {"5", std::nullopt},      {"null", std::nullopt}, {R"(["BTC_USDT"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(coin_of_symbol_text(boost::json::parse(c.input)), c.want);
  }
}

// Only elements that are not text are dropped; the empty coin from `"_X"` stays in the list. A
// null pointer and a value that is not an array both count as no symbols.
TEST(CoinsFromSymbols, SkipsNonTextsAndKeepsOrder) {
  const auto symbols = boost::json::parse(R"(["SOL_USDT",5,"BTC",null,"_X"])");
  EXPECT_EQ(coins_from_symbols(&symbols), (std::vector<std::string>{"SOL", "BTC", ""}));
  const auto not_array = boost::json::parse(R"("BTC_USDT")");
  EXPECT_TRUE(coins_from_symbols(&not_array).empty());
  EXPECT_TRUE(coins_from_symbols(nullptr).empty());
}

TEST(TreeDefaultSourceName, Text) {
  EXPECT_EQ(tree_default_source_name(), "Tree of Alpha");
}

// Only a line feed ends a line; the carriage return of a CRLF goes with the trimming, so one in
// the middle of a line survives. Trimming knows Unicode spaces but needs valid UTF-8: `\xc0\xa0`
// is an overlong form of the plain space and is kept.
TEST(TextLines, Table) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"crlf with blank and padded lines", "\r\n   \r\n  a  \r\n\r\nb\r\n", {"a", "b"}},
      {"last line without feed", "x\ny", {"x", "y"}},
      {"lone carriage return stays inside a line", "a\rb\n", {"a\rb"}},
      {"empty", "", {}},
      {"tabs and form feeds", "\t\va\f\n", {"a"}},
      {"unicode spaces trimmed", "\u3000\u00a0title\u2003\u2028\nbody\u0085", {"title", "body"}},
      {"inner spaces kept", " two  words ", {"two  words"}},
      {"non-space multibyte kept", "\u00e9t\u00e9\n\U0001F680", {"\u00e9t\u00e9", "\U0001F680"}},
      {"invalid bytes are not space", "\xff a \xc2", {"\xff a \xc2"}},
      {"overlong space is not space", "\xc0\xa0x", {"\xc0\xa0x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_lines(c.text), c.want);
  }
}

TEST(SplitTitleBody, Table) {
  const std::string long_title(301, 'a');
  std::string accented_title;
  // Each `é` takes two bytes, so 301 of them are 602 bytes, and the cut at 300 characters must
  // leave 600. A cut by bytes would keep only 150.
  for (int count = 0; count < 301; ++count) {
    accented_title += "\u00e9";
  }
  const std::string long_body(701, 'b');
  struct Case {
    std::string_view name;
    std::string text;
    TitleBody want;
  };
  const Case cases[] = {
      {"blank lines only", " \n\t\n", {"", ""}},
      {"one line", "  Title  ", {"Title", ""}},
      {"blank lines between body lines go", "\nT\n a \n\n\n b \n", {"T", "a\nb"}},
      {"title cut to 300 characters", long_title + "\nbody", {std::string(300, 'a'), "body"}},
      {"multibyte title cut by characters", accented_title, {accented_title.substr(0, 600), ""}},
      {"body cut to 700 characters", "t\n" + long_body, {"t", std::string(700, 'b')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_title_body(c.text), c.want);
  }
}

TEST(FirstChars, CountsCharactersNotBytes) {
  // Three characters are seven bytes here: two for `é`, one for `a` and four for the rocket.
  EXPECT_EQ(first_chars("\u00e9a\U0001F680b", 3), "\u00e9a\U0001F680");
  EXPECT_EQ(first_chars("ab", 2), "ab");
  EXPECT_EQ(first_chars("ab", 0), "");
}

// Delisting has to win over listing, since the word "delisting" contains "listing", and it also
// wins over the `listings` role, which otherwise tags any text. The text is matched in any case,
// but the role must be exactly `listings`.
TEST(NewsListingTag, Table) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view role;
    std::string_view want;
  };
  const Case cases[] = {
      {"delist in any case, news role", "Binance Will DeLiSt XYZ", "news", "delisting"},
      {"delist under the listings role", "We DELIST abc", "listings", "delisting"},
      {"removal of", "Notice on the Removal of Pairs", "news", "delisting"},
      {"will remove", "Exchange will remove ABC", "listings", "delisting"},
      {"delisting holds listing but is a delisting", "Delisting notice", "news", "delisting"},
      {"will add", "Binance Will Add FOO", "news", "listing"},
      {"launchpool", "New Launchpool project", "news", "listing"},
      {"listings role tags any text", "Market update", "listings", "listing"},
      {"no words, news role", "Market update", "news", ""},
      {"capital L is an ordinary role", "Market update", "Listings", ""},
      {"role with spaces is ordinary", "Market update", " listings", ""},
      {"unicode lower-casing", "\u0130LISTING", "news", "listing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(news_listing_tag(c.text, c.role), c.want);
  }
}

}  // namespace
}  // namespace kestrune::readers
