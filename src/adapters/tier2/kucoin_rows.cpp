/*
 * Converts KuCoin answers into records, with no state of its own. Spot meta searches a full symbol
 * list, while the futures functions work on a single contract description and take the multiplier
 * as an argument. That multiplier comes from kucoin_contract_multiplier, which must succeed before
 * meta or open interest is built, since both scale contracts into base units with it. Trades of
 * both markets pass through kucoin_trade_row and are then filtered by time.
 */
#include "adapters/tier2/kucoin_rows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "adapters/contract_sizes.hpp"
#include "adapters/json_rows.hpp"
#include "readers/lenient_json.hpp"
#include "types/checked_math.hpp"
#include "types/step_decimals.hpp"

namespace kestrune::adapters {
namespace {

using types::VenueId;

// Turns the funding granularity, given in milliseconds, into hours.
constexpr double ms_per_hour = 3'600'000;

}  // namespace

std::expected<types::SymbolMeta, std::string> kucoin_spot_meta(const boost::json::value& answer,
                                                               const std::string& symbol, std::string_view name) {
  for (const auto& row : rows_at(answer, {"data"})) {
    const auto& listed = member_at(row, "symbol");
    // get_string requires a string value, so the kind is tested first. The comparison is exact,
    // including case and the dash, and the first match wins.
    if (!listed.is_string() || listed.get_string() != name) {
      continue;
    }
    const double tick = readers::json_f64(row, "priceIncrement");
    return types::SymbolMeta{.symbol = symbol,
                             .tick_size = tick,
                             .lot_size = readers::json_f64(row, "baseIncrement"),
                             .contract_size = 1.0,
                             .min_notional = readers::json_f64(row, "minFunds"),
                             .price_precision = types::step_decimals(tick)};
  }
  return std::unexpected(fmt::format("kucoin spot: unknown {}", name));
}

// The adapter's meta and open_interest both come through here, so a contract is refused on the
// same grounds and with the same message in each.
std::expected<double, std::string> kucoin_contract_multiplier(const boost::json::value& contract,
                                                              const std::string& symbol, std::string_view name) {
  return document_contract_size(contract, "multiplier", "multiplier", VenueId::kucoin, symbol, name);
}

types::SymbolMeta kucoin_contract_meta(const boost::json::value& contract, const std::string& symbol,
                                       double multiplier) {
  const double tick = readers::json_f64(contract, "tickSize");
  // KuCoin counts the lot in contracts, so it is scaled like a size: lotSize 1 with multiplier
  // 0.001 gives a lot of 0.001 base units.
  return {.symbol = symbol,
          .tick_size = tick,
          .lot_size = readers::json_f64(contract, "lotSize") * multiplier,
          .contract_size = multiplier,
          .price_precision = types::step_decimals(tick)};
}

std::optional<types::Trade> kucoin_trade_row(const boost::json::value& row, const std::string& symbol, bool spot,
                                             double multiplier) {
  // The two markets name their members differently, so the key table is chosen by market; symbol,
  // market and venue are set up front because the row does not supply them.
  auto trade = word_side_trade(row, spot ? kucoin_spot_trade_keys : kucoin_futures_trade_keys,
                               {.symbol = symbol, .spot = spot, .venue = VenueId::kucoin});
  if (trade) {
    // Futures sizes are contracts: 7 with multiplier 0.001 becomes 0.007. Spot callers pass 1.0.
    trade->sz *= multiplier;
  }
  return trade;
}

std::vector<types::Trade> kucoin_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                               double multiplier, std::int64_t since_ms) {
  std::vector<types::Trade> trades;
  // Rows that yield no trade are skipped without failing the answer; recent_trades_since applies
  // since_ms once all are collected.
  for (const auto& row : rows_at(answer, {"data"})) {
    if (auto trade = kucoin_trade_row(row, symbol, spot, multiplier)) {
      trades.push_back(std::move(*trade));
    }
  }
  return recent_trades_since(std::move(trades), since_ms);
}

types::FundingPoint kucoin_contract_funding(const boost::json::value& contract, const std::string& symbol,
                                            std::int64_t now_ms) {
  // Converted to double before dividing, so part hours survive: 28,800,000 gives 8 and 5,400,000
  // gives 1.5.
  const double interval_h = static_cast<double>(readers::json_i64(contract, "fundingRateGranularity")) / ms_per_hour;
  // nextFundingRateTime is time remaining, not a clock time: at now_ms 1,000,000 a value of 5,000
  // gives next_ts 1,005,000. The saturating add keeps a huge value from overflowing. The interval
  // is at least one hour, so a missing granularity, read as 0, becomes 1 and code dividing by
  // interval_h does not meet a zero.
  return {.ts = now_ms,
          .exchange = VenueId::kucoin,
          .symbol = symbol,
          .rate = readers::json_f64(contract, "fundingFeeRate"),
          .next_ts = types::sat_add(now_ms, readers::json_i64(contract, "nextFundingRateTime")),
          .predicted = readers::json_f64(contract, "predictedFundingFeeRate"),
          .interval_h = std::max(interval_h, 1.0),
          .mark = readers::json_f64(contract, "markPrice"),
          .index = readers::json_f64(contract, "indexPrice")};
}

types::OiPoint kucoin_contract_open_interest(const boost::json::value& contract, const std::string& symbol,
                                             double multiplier, std::int64_t now_ms) {
  // Contracts become base units first, and dollars follow from those: 2,000 contracts at
  // multiplier 0.001 are 2 units, worth 100,000 at a mark price of 50,000. Without a mark price
  // usd is 0 while base still holds.
  const double base = readers::json_f64(contract, "openInterest") * multiplier;
  return {.ts = now_ms,
          .exchange = VenueId::kucoin,
          .symbol = symbol,
          .usd = base * readers::json_f64(contract, "markPrice"),
          .base = base};
}

}  // namespace kestrune::adapters
