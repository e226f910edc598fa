/*
 * Merges the perpetual tickers of three venues into one map keyed by symbol, tags each entry with
 * its class, sorts by volume and caches the finished array under a single key. The order of the
 * three merge steps decides which venue wins a symbol, so they cannot be swapped freely.
 * build_market_list works on borrowed references, while list_markets holds their owners for the
 * length of the await.
 */
#include "commands/market_list.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_series.hpp"
#include "adapters/perp_tickers.hpp"
#include "hub/chart_caches.hpp"
#include "types/json_write.hpp"
#include "types/tradfi.hpp"
#include "types/total_order.hpp"

namespace kestrune::commands {

namespace {

using boost::json::object;

constexpr std::string_view usdt = "USDT";

using Entries = std::unordered_map<std::string, object>;

// Every trailing USDT removed: USDTUSDT gives the empty text.
std::string base_of(std::string_view symbol) {
  while (symbol.ends_with(usdt)) {
    symbol.remove_suffix(usdt.size());
  }
  return std::string(symbol);
}

object entry(const adapters::PerpTicker& ticker) {
  object market{{"symbol", ticker.symbol},
                {"base", base_of(ticker.symbol)},
                {"price", types::f64_value(ticker.price)},
                {"change", types::f64_value(ticker.change_pct)},
                {"volume", types::f64_value(ticker.volume_usd)},
                {"venue", types::venue_name(ticker.venue)}};
  // Without a trade count the key is left out, not written as null.
  if (ticker.trades) {
    market["trades"] = types::f64_value(*ticker.trades);
  }
  return market;
}

bool fixed_index(std::string_view symbol) {
  return std::ranges::find(types::tradfi_fixed_index_symbols, symbol) != types::tradfi_fixed_index_symbols.end();
}

// A volume not held as a double counts as 0 for the sort. at() throws on a missing key, so this
// relies on entry() having set "volume".
double volume_of(const object& market) {
  const auto* volume = market.at("volume").if_double();
  return volume ? *volume : 0;
}

// Learns the Binance classes when they are an hour old; without any, the two index perpetuals at least.
boost::asio::awaitable<void> refresh_classes(const MarketListSources& sources) {
  if (!sources.classes.needs_refresh(sources.clock.now_ms())) {
    co_return;
  }
  auto info = co_await adapters::binance_exchange_info(sources.rest);
  if (info) {
    types::learn_tradfi_symbols(adapters::binance_tradfi_listings(*info), sources.classes, sources.clock);
  } else if (sources.classes.snapshot().empty()) {
    sources.classes.fall_back_to_fixed_indexes();
  }
}

}  // namespace

boost::asio::awaitable<std::expected<boost::json::value, std::string>> build_market_list(MarketListSources sources) {
  if (auto cached = sources.cache.fresh(markets_cache_key, sources.clock.now_ms(), markets_max_age_ms)) {
    co_return std::move(*cached);
  }
  Entries entries;
  // Every Binance perpetual; the Bybit ones Binance lacks; OKX's index perpetuals over any other listing.
  if (auto tickers = co_await adapters::binance_perp_tickers(sources.rest)) {
    for (const auto& ticker : *tickers) {
      entries.insert_or_assign(ticker.symbol, entry(ticker));
    }
  }
  if (auto tickers = co_await adapters::bybit_perp_tickers(sources.rest)) {
    for (const auto& ticker : *tickers) {
      if (!entries.contains(ticker.symbol)) {
        entries.emplace(ticker.symbol, entry(ticker));
      }
    }
  }
  if (auto tickers = co_await adapters::okx_perp_tickers(sources.rest)) {
    for (const auto& ticker : *tickers) {
      // The whole entry is replaced, so price, volume and venue all come from OKX for these
      // symbols. Its other tickers are dropped, even when no other venue lists them.
      if (fixed_index(ticker.symbol)) {
        entries.insert_or_assign(ticker.symbol, entry(ticker));
      }
    }
  }
  // Checked before the classes are refreshed, so no further request is spent on a list that cannot
  // be built. The error is not cached, and the next call asks the venues again.
  if (entries.empty()) {
    co_return std::unexpected(std::string(market_list_unavailable_text));
  }
  co_await refresh_classes(sources);

  std::vector<object> markets;
  markets.reserve(entries.size());
  for (auto& [symbol, market] : entries) {
    const auto market_class = sources.classes.class_of(symbol);
    // A symbol without a known class is listed as crypto.
    market["class"] = market_class ? *market_class : std::string_view("crypto");
    markets.push_back(std::move(market));
  }
  // The swapped arguments turn less-than into largest first: of volumes 5 and 9, the 9 comes
  // first. Equal volumes keep the order the hash map gave them, which is not a defined one.
  std::ranges::stable_sort(markets, [](const object& a, const object& b) {
    return types::TotalLess{}(volume_of(b), volume_of(a));
  });
  boost::json::array list(std::make_move_iterator(markets.begin()), std::make_move_iterator(markets.end()));
  // The clock is read again here, so the time spent waiting on the venues does not count against
  // the entry's 20 seconds.
  sources.cache.store(std::string(markets_cache_key), sources.clock.now_ms(), list);
  co_return boost::json::value(std::move(list));
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> list_markets(
    std::shared_ptr<adapters::RestSource> rest, std::shared_ptr<hub::ChartCaches> charts,
    std::shared_ptr<types::TradfiCache> classes, const types::Clock& clock) {
  co_return co_await build_market_list(
      MarketListSources{.rest = *rest, .cache = charts->json_cache(), .classes = *classes, .clock = clock});
}

}  // namespace kestrune::commands
