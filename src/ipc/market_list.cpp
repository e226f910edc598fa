/*
 * Builds the market list out of the 24-hour tickers of Binance, Bybit and OKX, merged in a map
 * keyed by symbol. The order of the three steps decides who wins: Binance fills the map, Bybit
 * adds only symbols still missing, and OKX replaces the rows of the fixed index symbols. The
 * merged rows then get their class, are sorted by volume and go into the cache, which answers
 * later calls while it is fresh. A venue that does not answer is left out, and the call fails only
 * when no row came in at all.
 */
#include "ipc/market_list.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_urls.hpp"
#include "adapters/json_rows.hpp"
#include "hub/hub.hpp"
#include "ipc/market_urls.hpp"
#include "types/json_write.hpp"
#include "types/lenient_json.hpp"
#include "types/total_order.hpp"

namespace kestrune::ipc {

namespace {

using adapters::member_at;
using adapters::rows_at;
using boost::json::object;
using types::json_f64;
using types::VenueId;

constexpr std::string_view usdt = "USDT";
constexpr double binance_tickers_weight = 40;
constexpr double exchange_info_weight = 10;
constexpr double ticker_weight = 1;

using Entries = std::unordered_map<std::string, object>;

// A member that is not text gives the empty text, which then fails the callers' symbol tests.
std::string text_member(const boost::json::value& row, std::string_view key) {
  const auto* text = member_at(row, key).if_string();
  return text ? std::string(*text) : std::string();
}

// Every trailing USDT removed: USDTUSDT gives the empty text.
std::string base_of(std::string_view symbol) {
  while (symbol.ends_with(usdt)) {
    symbol.remove_suffix(usdt.size());
  }
  return std::string(symbol);
}

// The members every row has, with change in percent and volume in USDT; the class is added once
// all venues are merged.
object entry(const std::string& symbol, double price, double change, double volume, VenueId venue) {
  return object{{"symbol", symbol},
                {"base", base_of(symbol)},
                {"price", types::f64_value(price)},
                {"change", types::f64_value(change)},
                {"volume", types::f64_value(volume)},
                {"venue", types::venue_name(venue)}};
}

void add_binance(const boost::json::value& body, Entries& entries) {
  for (const auto& row : rows_at(body, {})) {
    // BTCUSDT passes; a name with an underscore, such as BTCUSDT_250627, is left out.
    auto symbol = text_member(row, "symbol");
    if (!symbol.ends_with(usdt) || symbol.find('_') != std::string::npos) {
      continue;
    }
    auto market = entry(symbol, json_f64(row, "lastPrice"), json_f64(row, "priceChangePercent"),
                        json_f64(row, "quoteVolume"), VenueId::binance);
    // Only Binance rows carry a trade count, so readers of the list must cope without it.
    market["trades"] = types::f64_value(json_f64(row, "count"));
    entries.insert_or_assign(std::move(symbol), std::move(market));
  }
}

void add_bybit(const boost::json::value& body, Entries& entries) {
  for (const auto& row : rows_at(body, {"result", "list"})) {
    auto symbol = text_member(row, "symbol");
    if (!symbol.ends_with(usdt) || entries.contains(symbol)) {
      continue;
    }
    // Bybit gives the change as a fraction: 0.025 becomes 2.5, the percent scale of the Binance
    // rows.
    auto market = entry(symbol, json_f64(row, "lastPrice"), 100 * json_f64(row, "price24hPcnt"),
                        json_f64(row, "turnover24h"), VenueId::bybit);
    entries.emplace(std::move(symbol), std::move(market));
  }
}

void add_okx(const boost::json::value& body, Entries& entries) {
  for (const auto& row : rows_at(body, {"data"})) {
    const auto inst_id = text_member(row, "instId");
    for (const auto index_symbol : types::tradfi_fixed_index_symbols) {
      // The index symbol is turned into the OKX spelling for the comparison: ABCUSDT matches
      // ABC-USDT-SWAP.
      if (inst_id != fmt::format("{}-USDT-SWAP", base_of(index_symbol))) {
        continue;
      }
      const double last = json_f64(row, "last");
      const double open = json_f64(row, "open24h");
      // An open of 100 and a last price of 105 give 5 percent; an open that is not above 0 gives 0
      // instead of a division by it.
      const double change = open > 0 ? 100 * (last / open - 1) : 0;
      const std::string symbol(index_symbol);
      // The volume is in coins here, so it is multiplied by the last price to compare with the
      // other venues: 200 coins at 50 count as 10000.
      entries.insert_or_assign(symbol, entry(symbol, last, change, last * json_f64(row, "volCcy24h"), VenueId::okx));
    }
  }
}

// A volume not held as a double sorts as 0; the member itself must exist, which entry() sees to.
double volume_of(const object& market) {
  const auto* volume = market.at("volume").if_double();
  return volume ? *volume : 0;
}

// Learns the Binance classes when they are an hour old; without any, the two index perpetuals at least.
boost::asio::awaitable<void> refresh_classes(const MarketListSources& sources) {
  if (!sources.classes.needs_refresh(sources.clock.now_ms())) {
    co_return;
  }
  auto info = co_await sources.rest.get(VenueId::binance, adapters::binance_exchange_info_url(), exchange_info_weight);
  if (info) {
    types::learn_tradfi_symbols(*info, sources.classes, sources.clock);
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
  if (auto body = co_await sources.rest.get(VenueId::binance, binance_tickers_url(), binance_tickers_weight)) {
    add_binance(*body, entries);
  }
  if (auto body = co_await sources.rest.get(VenueId::bybit, bybit_linear_tickers_url(), ticker_weight)) {
    add_bybit(*body, entries);
  }
  if (auto body = co_await sources.rest.get(VenueId::okx, okx_swap_tickers_url(), ticker_weight)) {
    add_okx(*body, entries);
  }
  // Returned before the cache is written, so the next call asks the venues again.
  if (entries.empty()) {
    co_return std::unexpected(std::string(market_list_unavailable_text));
  }
  // Must finish before the loop below, which reads the classes; a failure here does not fail the
  // list.
  co_await refresh_classes(sources);

  std::vector<object> markets;
  markets.reserve(entries.size());
  for (auto& [symbol, market] : entries) {
    const auto market_class = sources.classes.class_of(symbol);
    market["class"] = market_class ? *market_class : std::string_view("crypto");
    markets.push_back(std::move(market));
  }
  // The swapped arguments put the largest volume first, and the total order keeps the comparison
  // valid even for NaN. Equal volumes stay in the map's order, which is unspecified.
  std::ranges::stable_sort(markets, [](const object& a, const object& b) {
    return types::TotalLess{}(volume_of(b), volume_of(a));
  });
  boost::json::array list(std::make_move_iterator(markets.begin()), std::make_move_iterator(markets.end()));
  // Stored before the next line moves the list into the answer; the other way round the cache
  // would get a moved-from list.
  sources.cache.store(std::string(markets_cache_key), sources.clock.now_ms(), list);
  co_return boost::json::value(std::move(list));
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> list_markets(std::shared_ptr<hub::Hub> h) {
  // The coroutine frame holds h, which keeps the hub alive until the build is done.
  co_return co_await build_market_list(MarketListSources{.rest = h->rest(),
                                                         .cache = h->json_cache(),
                                                         .classes = types::TradfiCache::instance(),
                                                         .clock = h->clock()});
}

}  // namespace kestrune::ipc
