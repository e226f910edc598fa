/*
 * Turns parsed Bitget REST answers into symbol metadata, trades, funding and open interest, from
 * the arguments alone and with no state between calls. The two ticker readers use one row and
 * stamp their record with the caller's now_ms, as they take no time from the answer. Fills pass
 * one by one through bitget_trade_row, and those that give no trade are dropped before the list is
 * filtered and ordered.
 */
#include "adapters/tier2/bitget_rows.hpp"

#include <fmt/format.h>

#include "adapters/json_rows.hpp"
#include "readers/lenient_json.hpp"
#include "types/checked_math.hpp"
#include "types/step_decimals.hpp"

namespace kestrune::adapters {
namespace {

using types::VenueId;

// The same eight hours as bitget_funding_period_ms; change both together, since next_ts comes from
// that one and interval_h from this.
constexpr double funding_interval_h = 8;

}  // namespace

std::expected<types::SymbolMeta, std::string> bitget_symbol_meta(const boost::json::value& answer,
                                                                 const std::string& symbol, bool spot) {
  const auto& rows = rows_at(answer, {"data"});
  if (rows.empty()) {
    return std::unexpected(fmt::format("bitget: unknown {}", symbol));
  }
  const auto& row = rows.front();
  const auto price_decimals = readers::json_i64(row, spot ? "pricePrecision" : "pricePlace");
  // The precision stays the plain decimal count even where "priceEndStep" widens the tick: 1 and 5
  // give a tick of 0.5 and a precision of 1.
  return types::SymbolMeta{
      .symbol = symbol,
      .tick_size = spot ? types::decimal_step(price_decimals) : types::decimal_step(price_decimals) * readers::json_f64(row, "priceEndStep"),
      .lot_size = spot ? types::decimal_step(readers::json_i64(row, "quantityPrecision")) : readers::json_f64(row, "sizeMultiplier"),
      .contract_size = 1.0,
      .min_notional = readers::json_f64(row, "minTradeUSDT"),
      .price_precision = static_cast<std::uint32_t>(price_decimals)};
}

std::optional<types::Trade> bitget_trade_row(const boost::json::value& row, const std::string& symbol, bool spot) {
  return word_side_trade(row, bitget_trade_keys, {.symbol = symbol, .spot = spot, .venue = VenueId::bitget});
}

std::vector<types::Trade> bitget_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                               std::int64_t after_id, std::int64_t since_ms) {
  std::vector<types::Trade> trades;
  for (const auto& row : rows_at(answer, {"data"})) {
    if (auto trade = bitget_trade_row(row, symbol, spot)) {
      trades.push_back(std::move(*trade));
    }
  }
  // The helper takes since_ms before after_id, the reverse of this function's parameters; both are
  // 64-bit integers, so a swap would compile unnoticed.
  return recent_trades_since(std::move(trades), since_ms, after_id);
}

types::FundingPoint bitget_ticker_funding(const boost::json::value& answer, const std::string& symbol,
                                          std::int64_t now_ms) {
  const auto& row = first_row_at(answer, {"data"});
  // The period count is raised by one even on a boundary: now_ms of 28,799,999 gives next_ts
  // 28,800,000, and 28,800,000 itself gives 57,600,000.
  return {.ts = now_ms,
          .exchange = VenueId::bitget,
          .symbol = symbol,
          .rate = readers::json_f64(row, "fundingRate"),
          .next_ts = types::sat_mul(types::floor_div(now_ms, bitget_funding_period_ms) + 1, bitget_funding_period_ms),
          .interval_h = funding_interval_h,
          .mark = readers::json_f64(row, "markPrice"),
          .index = readers::json_f64(row, "indexPrice")};
}

types::OiPoint bitget_ticker_open_interest(const boost::json::value& answer, const std::string& symbol,
                                           std::int64_t now_ms) {
  const auto& row = first_row_at(answer, {"data"});
  // A holding of 2 at a mark of 50,000 gives base 2 and usd 100,000; a mark read as 0 makes usd 0
  // but leaves base intact.
  const double base = readers::json_f64(row, "holdingAmount");
  return {.ts = now_ms,
          .exchange = VenueId::bitget,
          .symbol = symbol,
          .usd = base * readers::json_f64(row, "markPrice"),
          .base = base};
}

}  // namespace kestrune::adapters
