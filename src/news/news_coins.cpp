/*
 * Finds which listed contracts a piece of news speaks of. A coin map is built first, from given
 * symbols or from the market board, and leads from a base ticker to its contract.
 * extract_news_coins then passes the source's hints and the tickers marked in the text through
 * match_coin_candidate, which looks them up and keeps the list free of duplicates. The scan is
 * loose about what looks like a ticker, since a token counts only if the map knows it.
 */
#include "news/news_coins.hpp"

#include <algorithm>
#include <array>

#include "feeds/market_feed.hpp"
#include "readers/news_text.hpp"
#include "types/white_space.hpp"

namespace kestrune::news {
namespace {

constexpr std::string_view quote = "USDT";
constexpr std::array<std::string_view, 4> quantity_prefixes{"1000000", "10000", "1000", "1M"};
constexpr std::size_t min_token = 2;
constexpr std::size_t max_token = 12;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }
bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// from may equal the text's size, as after a "(" at the very end; substr then gives an empty run,
// which fits refuses.
std::string_view alnum_run(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && is_ascii_alnum(text[end])) {
    ++end;
  }
  return text.substr(from, end - from);
}

bool fits(std::string_view token) { return token.size() >= min_token && token.size() <= max_token; }

}  // namespace

CoinMap coin_map_of(std::span<const std::string> symbols) {
  CoinMap exact;
  CoinMap stripped;
  for (const auto& symbol : symbols) {
    const std::string_view name(symbol);
    if (name.size() < quote.size() || !name.ends_with(quote)) {
      continue;
    }
    const auto base = name.substr(0, name.size() - quote.size());
    exact.insert_or_assign(std::string(base), symbol);
    // Every prefix is tried, with no stop at the first match: 1000000MOGUSDT is entered under MOG,
    // and also under 00MOG and 000MOG from the shorter prefixes. A base that is nothing but a
    // prefix is left whole, so no empty key arises here. If two contracts strip to one key,
    // emplace keeps the first visited.
    for (const auto prefix : quantity_prefixes) {
      if (base.size() > prefix.size() && base.starts_with(prefix)) {
        stripped.emplace(std::string(base.substr(prefix.size())), symbol);
      }
    }
  }
  // Merging after the walk lets an exact base win whatever the order of the visit.
  exact.merge(stripped);
  return exact;
}

CoinMap build_coin_map(feeds::MarketFeed& market) {
  // Only the names are copied inside the callback; the map is built after with_board has returned.
  const auto symbols = market.with_board([](const feeds::MarketBoard& board) {
    std::vector<std::string> names;
    names.reserve(board.ticks.size());
    for (const auto& entry : board.ticks) {
      names.push_back(entry.first);
    }
    return names;
  });
  return coin_map_of(symbols);
}

void match_coin_candidate(const CoinMap& coins, std::vector<std::string>& list, std::string_view candidate) {
  auto base = types::trim_white_space(candidate);
  while (base.ends_with(quote)) {
    base.remove_suffix(quote.size());
  }
  const auto found = coins.find(std::string(base));
  // Duplicates are judged by contract, not by ticker: PEPE and 1000PEPE both lead to 1000PEPEUSDT,
  // which is listed once.
  if (found != coins.end() && std::ranges::find(list, found->second) == list.end()) {
    list.push_back(found->second);
  }
}

std::vector<std::string> extract_news_coins(std::string_view text, std::span<const std::string> hints,
                                            const CoinMap& coins) {
  std::vector<std::string> list;
  for (const auto& hint : hints) {
    match_coin_candidate(coins, list, hint);
  }
  // Both markers are ASCII, so a byte walk meets them exactly where a walk by characters would.
  for (std::size_t index = 0; index < text.size(); ++index) {
    // A letter must follow the "$", so an amount such as "$100" is not taken for a ticker.
    if (text[index] == '$' && index + 1 < text.size() && is_ascii_letter(text[index + 1])) {
      const auto token = alnum_run(text, index + 1);
      if (fits(token)) {
        match_coin_candidate(coins, list, token);
      }
    } else if (text[index] == '(') {
      const auto token = alnum_run(text, index + 1);
      // For "(BTC)" at index 0 the token has 3 characters and after is 4, the place of the ")".
      // "(BTC/USDT)" fails because a "/" stands there, and "(Btc)" fails for its lower case.
      const auto after = index + 1 + token.size();
      if (fits(token) && after < text.size() && text[after] == ')' && std::ranges::all_of(token, is_upper_or_digit)) {
        match_coin_candidate(coins, list, token);
      }
    }
  }
  return list;
}

}  // namespace kestrune::news
