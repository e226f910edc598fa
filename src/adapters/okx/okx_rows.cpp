/*
 * Pure conversions from a parsed OKX answer to the hub's records. The caller supplies what the
 * answer does not hold in the hub's terms, such as the symbol and the current time, and nothing is
 * kept between calls. Only the instrument reader reports an error. The contract size it yields
 * comes back in as a factor when trades are read, so callers need the instrument before its
 * trades.
 */
#include "adapters/okx/okx_rows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "adapters/funding_rows.hpp"
#include "adapters/json_rows.hpp"
#include "readers/lenient_json.hpp"
#include "types/step_decimals.hpp"

namespace kestrune::adapters {
namespace {

using types::VenueId;

// Where funding answers give no interval, OKX funds every eight hours.
constexpr double default_funding_interval_h = 8;
constexpr double ms_per_hour = 3'600'000;

}  // namespace

std::expected<types::SymbolMeta, std::string> okx_instrument_meta(const boost::json::value& answer,
                                                                  const std::string& symbol, bool spot,
                                                                  std::string_view inst_id) {
  const auto& rows = rows_at(answer, {"data"});
  if (rows.empty()) {
    return std::unexpected(fmt::format("okx: unknown {}", inst_id));
  }
  const auto& instrument = rows.front();
  // Spot sizes are in base units already, so the factor is 1 and ctVal is not consulted.
  const double contract_size = spot ? 1.0 : readers::json_f64(instrument, "ctVal");
  // A ctVal of 0, below 0 or NaN is stored as 0, so one test for "above 0" tells a usable size
  // from an unknown one.
  types::SymbolMeta meta{.symbol = symbol,
                         .tick_size = readers::json_f64(instrument, "tickSz"),
                         .lot_size = readers::json_f64(instrument, "lotSz"),
                         .contract_size = contract_size > 0 ? contract_size : 0};
  meta.price_precision = types::step_decimals(meta.tick_size);
  return meta;
}

std::optional<types::Trade> okx_trade_row(const boost::json::value& row, bool spot, const std::string& symbol,
                                          double contract_size) {
  auto trade = word_side_trade(row, okx_trade_keys, {.symbol = symbol, .spot = spot, .venue = VenueId::okx});
  if (trade) {
    // 3 contracts of 0.01 become 0.03 base units. A factor of 0 would wipe out the size, so an
    // unknown contract size must be replaced before this call.
    trade->sz *= contract_size;
  }
  return trade;
}

std::vector<types::Trade> okx_recent_trades(const boost::json::value& answer, bool spot, const std::string& symbol,
                                            double contract_size, std::int64_t after_id, std::int64_t since_ms) {
  std::vector<types::Trade> trades;
  for (const auto& row : rows_at(answer, {"data"})) {
    auto trade = okx_trade_row(row, spot, symbol, contract_size);
    // since_ms is inclusive and after_id exclusive: with after_id 100, id 100 is dropped and 101
    // kept. Id 0 means the row had no usable id; it cannot be compared, so such a trade stays.
    if (trade && trade->ts >= since_ms && (after_id == 0 || trade->id == 0 || trade->id > after_id)) {
      trades.push_back(std::move(*trade));
    }
  }
  // Stable, so trades equal in both time and id, such as several without an id in one millisecond,
  // keep the answer's order.
  std::ranges::stable_sort(trades, [](const types::Trade& a, const types::Trade& b) {
    return a.ts != b.ts ? a.ts < b.ts : a.id < b.id;
  });
  return trades;
}

types::FundingPoint okx_funding(const boost::json::value& answer, const std::string& symbol, std::int64_t now_ms) {
  const auto& row = first_row_at(answer, {"data"});
  // fundingTime is the coming settlement and nextFundingTime the one after it, so next_ts takes
  // the former and their distance is one period: 14,400,000 ms gives 4 h.
  const auto next = readers::json_i64(row, "nextFundingTime");
  const auto current = readers::json_i64(row, "fundingTime");
  // In floating point: times read from the answer may lie anywhere in the 64-bit range.
  const double interval_h = (static_cast<double>(next) - static_cast<double>(current)) / ms_per_hour;
  // A missing nextFundingTime reads as 0, which makes the difference negative and selects the 8 h
  // default.
  return {.ts = now_ms,
          .exchange = VenueId::okx,
          .symbol = symbol,
          .rate = readers::json_f64(row, "fundingRate"),
          .next_ts = current,
          .predicted = readers::json_f64(row, "nextFundingRate"),
          .interval_h = interval_h > 0 ? interval_h : default_funding_interval_h};
}

types::OiPoint okx_open_interest(const boost::json::value& answer, const std::string& symbol, std::int64_t now_ms) {
  const auto& row = first_row_at(answer, {"data"});
  return {.ts = now_ms,
          .exchange = VenueId::okx,
          .symbol = symbol,
          .usd = readers::json_f64(row, "oiUsd"),
          .base = readers::json_f64(row, "oiCcy")};
}

std::vector<types::FundingPoint> okx_funding_history(const boost::json::value& answer, const std::string& symbol) {
  return funding_rows(rows_at(answer, {"data"}), {.ts = "fundingTime", .rate = "fundingRate"}, VenueId::okx, symbol);
}

}  // namespace kestrune::adapters
