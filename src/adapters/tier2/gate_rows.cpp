/*
 * Turns Gate's REST documents into metadata, trades, funding and open interest. For futures, the
 * caller first gets the multiplier from gate_contract_multiplier or a store and passes it in; the
 * functions that use it do not check it again. Trades are read one row at a time by the reader of
 * their market, and rows that give none are dropped before the list is ordered. The funding and
 * open interest readers report no failure, so an error answer has to be caught before them.
 */
#include "adapters/tier2/gate_rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "adapters/contract_sizes.hpp"
#include "adapters/json_rows.hpp"
#include "readers/lenient_json.hpp"
#include "types/checked_math.hpp"
#include "types/step_decimals.hpp"

namespace kestrune::adapters {
namespace {

using types::VenueId;

constexpr double seconds_per_hour = 3600;

// "size" as Gate writes it, a number or a decimal text; none for anything else.
std::optional<double> signed_size(const boost::json::value& row) {
  // The kind is tested first so that a missing member, a list or an object gives none, which the
  // caller can tell from a size of 0.
  const auto& size = member_at(row, "size");
  if (size.is_string()) {
    return readers::parse_decimal_f64(size.get_string());
  }
  if (size.is_number()) {
    return readers::json_f64(size);
  }
  return std::nullopt;
}

}  // namespace

std::expected<types::SymbolMeta, std::string> gate_pair_meta(const boost::json::value& pair, const std::string& symbol) {
  // Only the shape is tested: an object without the expected members still gives metadata, built
  // from zeros.
  if (!pair.is_object()) {
    return std::unexpected(fmt::format("gate: unknown {}", symbol));
  }
  const auto precision = readers::json_i64(pair, "precision");
  return types::SymbolMeta{.symbol = symbol,
                           .tick_size = types::decimal_step(precision),
                           .lot_size = types::decimal_step(readers::json_i64(pair, "amount_precision")),
                           .contract_size = 1.0,
                           .min_notional = readers::json_f64(pair, "min_quote_amount"),
                           .price_precision = static_cast<std::uint32_t>(precision)};
}

std::expected<double, std::string> gate_contract_multiplier(const boost::json::value& contract,
                                                            const std::string& symbol, std::string_view name) {
  // The first text is the member to read, the second the word for the error message; symbol names
  // an unknown contract, name one without a multiplier.
  return document_contract_size(contract, "quanto_multiplier", "multiplier", VenueId::gate, symbol, name);
}

types::SymbolMeta gate_contract_meta(const boost::json::value& contract, const std::string& symbol, double multiplier) {
  // Here the precision follows from the tick, 0.01 giving 2, whereas gate_pair_meta goes from
  // decimals to tick. The lot is in base units, so one contract of 0.0001 gives a lot of 0.0001.
  const double tick = readers::json_f64(contract, "order_price_round");
  return {.symbol = symbol,
          .tick_size = tick,
          .lot_size = multiplier,
          .contract_size = multiplier,
          .price_precision = types::step_decimals(tick)};
}

std::optional<types::Trade> gate_spot_trade_row(const boost::json::value& row, const std::string& symbol) {
  return word_side_trade(row, gate_spot_trade_keys, {.symbol = symbol, .spot = true, .venue = VenueId::gate});
}

std::optional<types::Trade> gate_futures_trade_row(const boost::json::value& row, const std::string& symbol,
                                                   double multiplier) {
  const auto size = signed_size(row);
  // A size of 0 has no sign to take a side from, and an infinite or NaN one would spoil the sums.
  // A size of -3 with multiplier 0.0001 passes and gives side 1 and sz 0.0003.
  if (!size || *size == 0 || !std::isfinite(*size)) {
    return std::nullopt;
  }
  // Only a missing or null value falls back to "create_time", whose seconds are scaled:
  // 1,700,000,000 becomes 1,700,000,000,000. One that is present but unreadable does not fall
  // back.
  const auto& time_ms = member_at(row, "create_time_ms");
  return types::Trade{.symbol = symbol,
                      .px = readers::json_f64(row, "price"),
                      .sz = std::fabs(*size) * multiplier,
                      .ts = time_ms.is_null() ? types::sat_mul(readers::json_i64(row, "create_time"), 1000)
                                              : readers::json_time_from_f64(time_ms),
                      .id = rest_trade_id(row, VenueId::gate, false),
                      .spot = false,
                      .side = static_cast<std::uint8_t>(*size > 0 ? 0 : 1),
                      .venue = VenueId::gate};
}

std::vector<types::Trade> gate_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                             double multiplier, std::int64_t since_ms) {
  std::vector<types::Trade> trades;
  for (const auto& row : rows_at(answer, {})) {
    auto trade = spot ? gate_spot_trade_row(row, symbol) : gate_futures_trade_row(row, symbol, multiplier);
    if (trade) {
      trades.push_back(std::move(*trade));
    }
  }
  // No id bound is passed, so calls with overlapping times can return the same trade again; the
  // caller has to tell repeats by id.
  return recent_trades_since(std::move(trades), since_ms);
}

types::FundingPoint gate_contract_funding(const boost::json::value& contract, const std::string& symbol,
                                          std::int64_t now_ms) {
  // The interval comes in seconds: 28,800 gives 8 hours. A missing one gives 0 and 1,800 gives
  // 0.5, and both are raised to 1 below.
  const double interval_h = static_cast<double>(readers::json_i64(contract, "funding_interval")) / seconds_per_hour;
  return {.ts = now_ms,
          .exchange = VenueId::gate,
          .symbol = symbol,
          .rate = readers::json_f64(contract, "funding_rate"),
          .next_ts = types::sat_mul(readers::json_i64(contract, "funding_next_apply"), 1000),
          .predicted = readers::json_f64(contract, "funding_rate_indicative"),
          .interval_h = std::max(interval_h, 1.0),
          .mark = readers::json_f64(contract, "mark_price"),
          .index = readers::json_f64(contract, "index_price")};
}

types::OiPoint gate_contract_open_interest(const boost::json::value& contract, const std::string& symbol,
                                           double multiplier, std::int64_t now_ms) {
  // 1,000 contracts at a multiplier of 0.0001 are 0.1 base units, worth 5,000 at a mark of 50,000.
  const double base = readers::json_f64(contract, "position_size") * multiplier;
  return {.ts = now_ms,
          .exchange = VenueId::gate,
          .symbol = symbol,
          .usd = base * readers::json_f64(contract, "mark_price"),
          .base = base};
}

}  // namespace kestrune::adapters
