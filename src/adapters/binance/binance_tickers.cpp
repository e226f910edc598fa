/*
 * Turns Binance's futures 24-hour ticker list into venue-neutral PerpTicker rows. One REST request
 * is awaited, a failed answer passes its error on unchanged, and otherwise the kept rows follow
 * the order of the answer.
 */
#include "adapters/perp_tickers.hpp"

#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/json_rows.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

constexpr double tickers_weight = 40;

}  // namespace

VenueCall<std::vector<PerpTicker>> binance_perp_tickers(RestSource& rest) {
  auto answer = co_await rest.get(types::VenueId::binance, binance_ticker_24h_url(false), tickers_weight);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }
  std::vector<PerpTicker> tickers;
  for (const auto& row : rows_at(*answer, {})) {
    const auto* name = member_at(row, "symbol").if_string();
    const std::string symbol = name ? std::string(*name) : std::string();
    // A missing or non-text symbol has become an empty string and fails the suffix test. BTCUSDT
    // passes, while BTCUSDC and BTCUSDT_250627 are dropped.
    if (!symbol.ends_with("USDT") || symbol.find('_') != std::string::npos) {
      continue;
    }
    tickers.push_back({.symbol = symbol,
                       .price = readers::json_f64(row, "lastPrice"),
                       .change_pct = readers::json_f64(row, "priceChangePercent"),
                       .volume_usd = readers::json_f64(row, "quoteVolume"),
                       .trades = readers::json_f64(row, "count"),
                       .venue = types::VenueId::binance});
  }
  co_return tickers;
}

}  // namespace kestrune::adapters
