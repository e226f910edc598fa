/*
 * Joins three sources into the token table: the coin list gives contracts, the market rows give
 * price and size, and the futures rows give the symbols to watch. The join goes by ticker, which
 * several coins may share, so a price comparison guards against taking the wrong one. A full
 * mapping builds a new table, while the refresh between mappings changes only the market figures
 * of tokens already there. Nothing here waits on the network; the callers bring the data.
 */
#include "onchain/token_map.hpp"

#include <cmath>
#include <map>
#include <string_view>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "feeds/market_feed.hpp"
#include "log/log.hpp"
#include "net/ascii.hpp"
#include "onchain/onchain_state.hpp"
#include "services/coingecko/market_rows.hpp"
#include "types/contract_prefix.hpp"
#include "types/display_f64.hpp"

namespace kestrune::onchain {
namespace {

constexpr std::string_view perpetual_quote = "USDT";
// A coin's unit price must lie within this band of Binance's to be taken for the futures symbol's coin.
constexpr double lowest_price_ratio = 0.6;
// About 1 / 0.6, so the band is equally wide whichever price is the larger: against a reference of
// 100, prices from 60 to 167 agree.
constexpr double highest_price_ratio = 1.67;
// A dollar-named coin this close to 1 is a stablecoin, whose transfers say nothing of its market.
constexpr double stable_band = 0.03;

bool prices_agree(double price, double reference) {
  // Written as negated comparisons so that NaN is refused along with zero and negative prices. A
  // price CoinGecko does not know is stored as 0 and therefore agrees with nothing.
  if (!(price > 0) || !(reference > 0)) {
    return false;
  }
  const double ratio = price / reference;
  return ratio >= lowest_price_ratio && ratio <= highest_price_ratio;
}

bool is_stablecoin(std::string_view ticker, double price) {
  // Name and price must both fit: USDC at 0.9998 is a stablecoin, while a coin with USD in its
  // ticker that trades at 0.90 is not.
  return (ticker.find("USD") != std::string_view::npos || ticker == "DAI") && std::abs(price - 1) < stable_band;
}

// The view points into the JSON object, which has to outlive it.
std::string_view text_or_empty(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value != nullptr && value->is_string() ? std::string_view(value->get_string()) : std::string_view();
}

// Undoes the futures spelling of a symbol: the quote goes first, then the multiplier prefix, which
// leaves the ticker that market rows are keyed by in refresh_market_data.
std::string ticker_of(std::string_view symbol) {
  while (symbol.ends_with(perpetual_quote)) {
    symbol.remove_suffix(perpetual_quote.size());
  }
  return types::strip_multiplier_prefix(symbol).ticker;
}

// The coin of the group with the largest market cap; the later one on a tie or a comparison that fails.
const boost::json::object* largest_coin(const std::vector<const boost::json::object*>& group, const MarketTable& markets) {
  const boost::json::object* best = nullptr;
  double best_cap = 0;
  for (const auto* coin : group) {
    const auto* id = coin->if_contains("id");
    // A coin without a market row ranks at -1, below a listed coin whose unknown cap is stored as
    // 0, so a listed coin wins whatever the order. The result is null only for an empty group, and
    // map_tokens makes none.
    double cap = -1;
    if (id != nullptr && id->is_string()) {
      if (const auto found = markets.find(std::string(id->get_string())); found != markets.end()) {
        cap = found->second.market_cap;
      }
    }
    if (best == nullptr || !(cap < best_cap)) {
      best = coin;
      best_cap = cap;
    }
  }
  return best;
}

}  // namespace

void add_market_page(MarketTable& table, const boost::json::value& page) {
  auto rows = services::coingecko::read_market_rows(page, services::coingecko::UnreadRow::leave_out);
  // An unreadable page leaves the table as it is, with the rows of earlier pages kept.
  if (!rows) {
    return;
  }
  for (auto& row : *rows) {
    table.insert_or_assign(std::move(row.id), MarketRow{.symbol = net::upper_ascii(row.symbol),
                                                        .market_cap = row.market_cap.value_or(0),
                                                        .total_volume = row.total_volume.value_or(0),
                                                        .current_price = row.current_price.value_or(0)});
  }
}

std::vector<FuturesRow> futures_rows(feeds::MarketFeed& market) {
  return market.with_board([](const feeds::MarketBoard& board) {
    std::vector<FuturesRow> rows;
    for (const auto& [symbol, tick] : board.ticks) {
      if (board.tradfi.contains(symbol) || !std::string_view(symbol).ends_with(perpetual_quote)) {
        continue;
      }
      rows.push_back({symbol.substr(0, symbol.size() - perpetual_quote.size()), symbol, tick.price});
    }
    return rows;
  });
}

TokenTable map_tokens(const boost::json::value& coin_list, const MarketTable& markets,
                      const std::vector<FuturesRow>& futures) {
  // Holds pointers into the coin list, valid only as long as that list. Each group gets its first
  // coin as it is created, so none is empty.
  std::unordered_map<std::string, std::vector<const boost::json::object*>> groups;
  if (const auto* coins = coin_list.if_array()) {
    for (const auto& coin : *coins) {
      if (const auto* object = coin.if_object()) {
        groups[std::string(text_or_empty(*object, "s"))].push_back(object);
      }
    }
  }
  TokenTable table;
  for (const auto& row : futures) {
    const auto [ticker, mult] = types::strip_multiplier_prefix(row.base);
    const auto group = groups.find(ticker);
    if (group == groups.end()) {
      continue;
    }
    // Only the largest coin is considered. If it fails a check below, the symbol is skipped and no
    // smaller coin of the same ticker is tried.
    const auto* coin = largest_coin(group->second, markets);
    const auto id = text_or_empty(*coin, "id");
    const auto market = coin->contains("id") && coin->at("id").is_string() ? markets.find(std::string(id)) : markets.end();
    if (market == markets.end()) {
      continue;
    }
    const auto& data = market->second;
    // A futures contract may stand for many coins: at a multiplier of 1000, a contract price of
    // 0.012 means 0.000012 a coin, the figure to compare with CoinGecko's.
    const double unit_price = row.price / mult;
    if (!prices_agree(unit_price, data.current_price)) {
      log::info(onchain_target, "onchain: {} skipped, CoinGecko '{}' price {} vs Binance {}", row.symbol, id,
                types::display_f64(data.current_price), types::display_f64(unit_price));
      continue;
    }
    if (is_stablecoin(ticker, data.current_price)) {
      continue;
    }
    const auto* platforms = coin->if_contains("p");
    if (platforms == nullptr || !platforms->is_object()) {
      continue;
    }
    // Ascending chain order, so a contract two symbols claim goes to the same one each time.
    std::map<std::string_view, std::string_view> contracts;
    for (const auto& [chain, address] : platforms->get_object()) {
      if (address.is_string()) {
        contracts.emplace(chain, address.get_string());
      }
    }
    for (const auto& [chain, address] : contracts) {
      // When two symbols claim one contract, the later futures row replaces the earlier. The price
      // kept is CoinGecko's for a single coin, with the multiplier beside it, and the decimals are
      // a placeholder until resolve_decimals sets them.
      table[std::string(chain)].insert_or_assign(
          std::string(address), OnchainToken{.symbol = row.symbol, .mult = mult, .mcap = data.market_cap,
                                             .vol24 = data.total_volume, .price = data.current_price, .decimals = 0});
    }
  }
  return table;
}

void refresh_market_data(TokenTable& table, const MarketTable& markets) {
  std::unordered_map<std::string, const MarketRow*> by_ticker;
  for (const auto& [id, row] : markets) {
    auto [found, added] = by_ticker.try_emplace(row.symbol, &row);
    // Coins sharing a ticker are settled by market cap, as in the full mapping, though here
    // without the coin list.
    if (!added && row.market_cap > found->second->market_cap) {
      found->second = &row;
    }
  }
  for (auto& [chain, tokens] : table) {
    for (auto& [address, token] : tokens) {
      const auto found = by_ticker.find(ticker_of(token.symbol));
      // The reference is the token's own last price, not Binance's. A token at 2.0 accepts a new
      // price of 3.0 (ratio 0.67) but not 4.0 (0.5), and then keeps all its old figures. An
      // accepted price becomes the reference for the next refresh.
      if (found == by_ticker.end() || !prices_agree(token.price, found->second->current_price)) {
        continue;
      }
      token.mcap = found->second->market_cap;
      token.vol24 = found->second->total_volume;
      token.price = found->second->current_price;
    }
  }
}

}  // namespace kestrune::onchain
