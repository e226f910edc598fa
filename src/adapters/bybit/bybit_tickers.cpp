/*
 * Fetches the linear tickers in one request and keeps the rows whose symbol ends in "USDT". A
 * failed request passes its error on, while an answer without a readable list gives an empty
 * vector, not an error.
 */
#include "adapters/perp_tickers.hpp"

#include "adapters/json_rows.hpp"
#include "adapters/rest_url.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

constexpr double tickers_weight = 1;

}  // namespace

VenueCall<std::vector<PerpTicker>> bybit_perp_tickers(RestSource& rest) {
  const auto url = RestUrl(net::Endpoint::bybit_rest, "/v5/market/tickers").text("category", "linear").str();
  auto answer = co_await rest.get(types::VenueId::bybit, url, tickers_weight);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }
  std::vector<PerpTicker> tickers;
  for (const auto& row : rows_at(*answer, {"result", "list"})) {
    const auto* name = member_at(row, "symbol").if_string();
    const std::string symbol = name ? std::string(*name) : std::string();
    // A row without a text symbol has an empty name here and is dropped by the same test.
    if (!symbol.ends_with("USDT")) {
      continue;
    }
    tickers.push_back({.symbol = symbol,
                       .price = readers::json_f64(row, "lastPrice"),
                       .change_pct = 100 * readers::json_f64(row, "price24hPcnt"),
                       .volume_usd = readers::json_f64(row, "turnover24h"),
                       .venue = types::VenueId::bybit});
  }
  co_return tickers;
}

}  // namespace kestrune::adapters
