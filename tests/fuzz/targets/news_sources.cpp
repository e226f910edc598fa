// What the news sources read from the services: the first byte picks a Tree item, a BWEnews message, an RSS
// feed, a Telegram page (with its channel name and og:title), the two date forms or the HTML text steps.
// BWEnews items must hold a title (a Tree item may come with an empty one, as the service sent it), and texts
// must stay within their character caps.
#include <boost/json/parse.hpp>

#include "fuzz/fuzz_input.hpp"
#include "news/bwe_item.hpp"
#include "news/news_dates.hpp"
#include "news/news_polls.hpp"
#include "news/telegram_page.hpp"
#include "news/tree_item.hpp"
#include "readers/html_text.hpp"
#include "readers/news_text.hpp"
#include "types/utc_time_text.hpp"

namespace {

using namespace kestrune;

std::size_t chars(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

void check_items(const std::vector<news::SourceItem>& items, bool title_required) {
  for (const auto& entry : items) {
    if ((title_required && entry.item.title.empty()) || chars(entry.item.title) > readers::news_title_chars) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::int64_t now_ms = 1'700'000'000'000;
  const auto choice = fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 6);
  const auto input = choice.rest;
  switch (choice.index) {
    case 0: check_items(news::read_tree_list(input, now_ms), /*title_required=*/false); break;
    case 1: {
      boost::system::error_code error;
      const auto value = boost::json::parse(input, error);
      if (const auto item = error ? std::nullopt : news::parse_bwe_message(value, now_ms)) {
        check_items({*item}, /*title_required=*/true);
      }
      break;
    }
    case 2: check_items(news::read_bwe_rss(input, now_ms), /*title_required=*/true); break;
    case 3: {
      for (const auto& post : news::parse_tg_page(input)) {
        if (post.text.empty() || post.ts <= 0) {
          __builtin_trap();
        }
        (void)news::telegram_news_item(post, "c", "listings");
      }
      (void)news::page_og_title(input);
      (void)news::clean_channel_name(input);
      break;
    }
    case 4: (void)news::parse_rfc2822_ms(input); (void)types::parse_utc_ms(input); break;
    default: {
      (void)readers::first_plain_line(input);
      const auto parts = readers::split_title_body(input);
      if (chars(parts.title) > readers::news_title_chars || chars(parts.body) > readers::news_body_chars) {
        __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
