/*
 * Reads all OKX swaps with one request and keeps those quoted and settled in USDT, renamed to the
 * hub's symbols. A failed request passes its error on, while an answer without matching rows gives
 * an empty list.
 */
#include "adapters/perp_tickers.hpp"

#include "adapters/json_rows.hpp"
#include "adapters/rest_url.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

constexpr double tickers_weight = 1;
constexpr std::string_view usdt_swap_suffix = "-USDT-SWAP";

}  // namespace

VenueCall<std::vector<PerpTicker>> okx_perp_tickers(RestSource& rest) {
  const auto url = RestUrl(net::Endpoint::okx_rest, "/api/v5/market/tickers").text("instType", "SWAP").str();
  auto answer = co_await rest.get(types::VenueId::okx, url, tickers_weight);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }
  std::vector<PerpTicker> tickers;
  for (const auto& row : rows_at(*answer, {"data"})) {
    // An id that is missing or not a string becomes empty text, which fails the suffix test and
    // skips the row.
    const auto* inst_id = member_at(row, "instId").if_string();
    const std::string_view id = inst_id ? std::string_view(*inst_id) : std::string_view();
    if (!id.ends_with(usdt_swap_suffix)) {
      continue;
    }
    const double last = readers::json_f64(row, "last");
    const double open = readers::json_f64(row, "open24h");
    // "BTC-USDT-SWAP" loses its 10-character suffix and becomes "BTCUSDT". A last price of 105
    // against an open of 100 gives 5 percent; an open of 0 gives 0 instead of a division by zero.
    tickers.push_back({.symbol = std::string(id.substr(0, id.size() - usdt_swap_suffix.size())) + "USDT",
                       .price = last,
                       .change_pct = open > 0 ? 100 * (last / open - 1) : 0,
                       .volume_usd = last * readers::json_f64(row, "volCcy24h"),
                       .venue = types::VenueId::okx});
  }
  co_return tickers;
}

}  // namespace kestrune::adapters
