/*
 * Checks the way from a channel name as typed to a news item: the name is cleaned, the channel's
 * public page is read into posts, and a post becomes an item tagged by the channel's role. These
 * are plain functions on text, so the tests need no hub or server.
 */
#include "news/telegram_page.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::news {
namespace {

TEST(CleanChannelName, Table) {
  struct Case {
    std::string_view typed;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"binance_announcements", "binance_announcements"},
      {" @binance_announcements ", "binance_announcements"},
      {"@@binance_announcements", "binance_announcements"},
      {"https://t.me/s/binance_announcements", "binance_announcements"},
      {"https://t.me/binance_announcements", "binance_announcements"},
      {"t.me/s/Binance_2", "Binance_2"},
      {"https://t.me/s/a/b", std::nullopt},
      {"some-channel", std::nullopt},
      {"@", std::nullopt},
      {"  ", std::nullopt},
      {"http://t.me/a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(clean_channel_name(c.typed), c.want);
  }
}

// Values go in unescaped, so a test can pass markup in the text and must write entities itself.
std::string post(std::string_view id, std::string_view text, std::string_view time) {
  return fmt::format(R"(<div class="tgme_widget_message" data-post="{}"><div class="tgme_widget_message_text js">{}</div>)"
                     R"(<a><time datetime="{}">x</time></a></div>)",
                     id, text, time);
}

TEST(ParseTgPage, PostsWithTextAndTime) {
  const auto page = std::string(R"(<html><meta property="og:title" content="Binance &amp; Co">)") +
                    post("binance/1", "First line<br/>second <b>line</b>", "2025-06-03T12:05:09+00:00") +
                    post("binance/2", "", "2025-06-03T12:05:09+00:00") +  // a picture only
                    post("binance/3", "no time", "yesterday") +
                    R"(<div data-post="binance/4"><div class="tgme_widget_message_text">text only</div></div>)" +
                    post("binance/5", "&lt;p&gt;escaped&lt;/p&gt;", "1970-01-01T00:00:00Z") +
                    post("binance/6", "Last", "2025-06-03T12:05:10Z") + R"(<div data-post="no quote)";
  // Posts without text or a readable time are left out, and one bad post does not stop those after
  // it. "+00:00" and "Z" both read as UTC. The cut-off attribute at the page's end adds no post.
  EXPECT_EQ(parse_tg_page(page), (std::vector<TgPost>{{"binance/1", 1748952309000, "First line\nsecond line"},
                                                      {"binance/6", 1748952310000, "Last"}}));
  EXPECT_EQ(page_og_title(page), "Binance & Co");
  EXPECT_EQ(page_og_title("<meta property=\"og:title\" content=\"open"), std::nullopt);
  EXPECT_TRUE(parse_tg_page("<html>private</html>").empty());
}

TEST(TelegramNewsItem, TagsByRole) {
  const TgPost listing{"ch/9", 5, "Market update\nmore"};
  // The first line becomes the title and the rest the body. Nothing in this text speaks of a
  // listing, so the tag comes from the role.
  const auto item = telegram_news_item(listing, "Binance", "listings");
  EXPECT_EQ(item, (NewsItem{.id = "tg:ch/9", .ts = 5, .src = "tg", .src_name = "Binance", .title = "Market update",
                            .body = "more", .url = "https://t.me/ch/9", .tag = "listing"}));
  EXPECT_EQ(telegram_news_item(listing, "B", "news").tag, "");
  // Wording about a delisting outweighs the listings role.
  EXPECT_EQ(telegram_news_item({"ch/1", 5, "Notice: will delist X"}, "B", "listings").tag, "delisting");
}

}  // namespace
}  // namespace kestrune::news
