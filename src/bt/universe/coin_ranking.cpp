/*
 * Picks the major coins and ties each to a Binance perpetual through resolve_ticker, which both
 * ways in share. majors_from_ranking walks CoinGecko's answer from the top: ranked_coin reads an
 * element, is_excluded_coin filters it, and a match with a perpetual gives it a place.
 * majors_of_tickers skips that filter, so a list given by hand or built in loses only the tickers
 * without a perpetual. No request is made here; the caller fetches majors_ranking_url and passes
 * the parsed answer in.
 */
#include "bt/universe/coin_ranking.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "bt/universe/resolve_ticker.hpp"
#include "net/endpoints.hpp"
#include "types/json_write.hpp"
#include "types/unicode_case.hpp"

namespace kestrune::bt {
namespace {

// Entries must be lower case, since is_excluded_coin lowers the symbol before the lookup. The size
// must equal the number of entries: a larger one would leave empty texts at the end, which an
// empty symbol would match.
constexpr std::array<std::string_view, 28> stablecoin_symbols{
    "usdt",  "usdc", "usde", "dai",  "usds",  "fdusd", "tusd",   "usdd",    "pyusd", "usdy",
    "usd1",  "usdtb", "susds", "susde", "usdf", "gusd", "frax",  "lusd",    "usdg",  "rlusd",
    "usdx",  "buidl", "usdc.e", "bsc-usd", "eusd", "usd0", "ustb", "usdo"};

constexpr std::array<std::string_view, 26> wrapped_symbols{
    "wbtc",  "weth",  "reth",  "msol",   "lbtc",   "tbtc",    "wtrx", "wbnb", "steth",
    "weeth", "wbeth", "cbbtc", "cbeth",  "rseth",  "ezeth",   "bnsol", "oseth", "wsteth",
    "jitosol", "solvbtc", "meth", "ethx", "sweth", "eeth", "btcb", "xautm"};

constexpr std::array<std::string_view, 6> wrapped_name_words{"wrapped", "staked",   "staking",
                                                             "bridged", "restaked", "liquid"};

// A coin pegged to the dollar trades within three cents of it.
constexpr double peg_low = 0.97;
constexpr double peg_high = 1.03;

bool listed(std::span<const std::string_view> list, std::string_view text) {
  return std::ranges::find(list, text) != list.end();
}

struct RankedCoin {
  std::string symbol;  // upper case
  std::string name;
  double price = 0;
};

std::optional<RankedCoin> ranked_coin(const boost::json::value& element) {
  const auto* object = element.if_object();
  const auto* symbol = object != nullptr ? object->if_contains("symbol") : nullptr;
  const auto* name = object != nullptr ? object->if_contains("name") : nullptr;
  if (symbol == nullptr || name == nullptr || !symbol->is_string() || !name->is_string()) {
    return std::nullopt;
  }
  // A missing or null price stays 0, below peg_low, so such a coin can be dropped by its symbol or
  // a word in its name but not by the peg test.
  double price = 0;
  if (const auto* member = object->if_contains("current_price"); member != nullptr && member->is_number()) {
    price = member->to_number<double>();
  }
  return RankedCoin{types::unicode_upper(symbol->get_string()), std::string(name->get_string()), price};
}

const std::array<std::string, 20> built_in_tickers{"BTC",  "ETH", "XRP", "BNB",  "SOL", "DOGE", "TRX",
                                                   "ADA",  "LINK", "AVAX", "XLM", "BCH", "SUI", "HBAR",
                                                   "LTC",  "DOT", "TON", "SHIB", "UNI", "AAVE"};

}  // namespace

std::string majors_ranking_url() {
  return fmt::format("{}/api/v3/coins/markets?vs_currency=usd&order=market_cap_desc&per_page=80&page=1",
                     net::endpoint_base(net::Endpoint::coingecko_rest));
}

bool is_excluded_coin(std::string_view symbol, std::string_view name, double price) {
  const auto lower_symbol = types::unicode_lower(symbol);
  const auto lower_name = types::unicode_lower(name);
  if (listed(stablecoin_symbols, lower_symbol) || listed(wrapped_symbols, lower_symbol)) {
    return true;
  }
  // The words are searched for as substrings, so one inside a longer word counts too.
  if (std::ranges::any_of(wrapped_name_words,
                          [&](std::string_view word) { return lower_name.find(word) != std::string::npos; })) {
    return true;
  }
  // Both parts are needed: a name with "usd" is dropped at 0.97 or 1.00 but stays at 1.03 or 0.50.
  return lower_name.find("usd") != std::string::npos && price >= peg_low && price < peg_high;
}

std::expected<std::vector<Major>, std::string> majors_from_ranking(const boost::json::value& answer,
                                                                   std::span<const Perp> perps) {
  const auto* coins = answer.if_array();
  if (coins == nullptr) {
    return std::unexpected("bad CoinGecko response: " + types::write_json(answer));
  }
  std::vector<Major> majors;
  for (const auto& element : *coins) {
    // Counted after filtering and matching, so dropped coins use up no place and the walk goes on
    // until 20 are found or the answer ends.
    if (majors.size() == majors_kept) {
      break;
    }
    auto coin = ranked_coin(element);
    if (!coin || is_excluded_coin(coin->symbol, coin->name, coin->price)) {
      continue;
    }
    if (auto perp = resolve_ticker(perps, coin->symbol)) {
      // The ticker is moved only after resolve_ticker has read it; perp is a copy, so moving its
      // symbol out leaves the list intact.
      majors.push_back({std::move(coin->symbol), std::move(perp->symbol), std::move(coin->name), perp->onboard_ms});
    }
  }
  return majors;
}

std::vector<Major> majors_of_tickers(std::span<const std::string> tickers, std::span<const Perp> perps) {
  std::vector<Major> majors;
  for (const auto& ticker : tickers) {
    auto upper = types::unicode_upper(ticker);
    if (auto perp = resolve_ticker(perps, upper)) {
      // With no CoinGecko name at hand the ticker doubles as the name. It keeps its suffix:
      // "btcusdt" gives the ticker "BTCUSDT", though resolve_ticker drops the USDT for its own
      // search.
      majors.push_back({upper, std::move(perp->symbol), upper, perp->onboard_ms});
    }
  }
  return majors;
}

std::span<const std::string> built_in_major_tickers() { return built_in_tickers; }

}  // namespace kestrune::bt
