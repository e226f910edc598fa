/*
 * Converts parsed HTX answers into symbol, trade, funding and open-interest records without any
 * I/O or state; callers pass in the symbol, the contract size and the time. The two meta functions
 * can fail with a message, since a symbol without a row or a swap without a contract size is of no
 * use. Trade rows are dropped one by one when they have no side, and htx_recent_trades runs
 * htx_trade_row over nested batches before filtering by time.
 */
#include "adapters/tier2/htx_rows.hpp"

#include <fmt/format.h>

#include "adapters/contract_sizes.hpp"
#include "adapters/json_rows.hpp"
#include "adapters/trade_rows.hpp"
#include "readers/lenient_json.hpp"
#include "types/step_decimals.hpp"

namespace kestrune::adapters {
namespace {

using types::VenueId;

// Fixed here because htx_funding reads no interval from the answer.
constexpr double funding_interval_h = 8;

// A member that is there and not null.
bool given(const boost::json::value& row, std::string_view key) {
  return !member_at(row, key).is_null();
}

}  // namespace

std::expected<types::SymbolMeta, std::string> htx_spot_meta(const boost::json::value& answer, const std::string& symbol) {
  const auto& rows = rows_at(answer, {"data"});
  if (rows.empty()) {
    return std::unexpected(fmt::format("htx spot: unknown {}", symbol));
  }
  // The row's own name is not compared with symbol: the adapter's request already names the one
  // symbol it wants.
  const auto& row = rows.front();
  // Decimal counts are 32-bit: a wider number keeps its low bits.
  const auto price_decimals = static_cast<std::int32_t>(readers::json_i64(row, "tpp"));
  return types::SymbolMeta{.symbol = symbol,
                           .tick_size = types::decimal_step(price_decimals),
                           .lot_size = types::decimal_step(static_cast<std::int32_t>(readers::json_i64(row, "tap"))),
                           .contract_size = 1.0,
                           .min_notional = readers::json_f64(row, "minov"),
                           .price_precision = static_cast<std::uint32_t>(price_decimals)};
}

std::expected<types::SymbolMeta, std::string> htx_swap_meta(const boost::json::value& answer, const std::string& symbol,
                                                            std::string_view name) {
  const auto& rows = rows_at(answer, {"data"});
  if (rows.empty()) {
    return std::unexpected(fmt::format("htx: unknown {}", symbol));
  }
  const auto& row = rows.front();
  // Checked before the record is built, because the value becomes both the lot and the contract
  // size, and the adapter stores it for scaling later trades.
  const auto contract_size = document_contract_size(row, "contract_size", "contract size", VenueId::htx, symbol, name);
  if (!contract_size) {
    return std::unexpected(contract_size.error());
  }
  // Swaps give the tick itself and the decimals are derived from it, the reverse of spot, where
  // the decimal count comes first and the tick follows.
  const double tick = readers::json_f64(row, "price_tick");
  return types::SymbolMeta{.symbol = symbol,
                           .tick_size = tick,
                           .lot_size = *contract_size,
                           .contract_size = *contract_size,
                           .price_precision = types::step_decimals(tick)};
}

std::optional<types::Trade> htx_trade_row(const boost::json::value& row, const std::string& symbol, bool spot,
                                          double contract_size) {
  // A trade must carry a side and there is no neutral value to fall back on, so a row with another
  // direction is left out rather than guessed.
  const auto side = readers::buy_sell_side(row, "direction");
  if (!side) {
    return std::nullopt;
  }
  // A quantity that is null counts as absent and falls back to contracts. With a contract size of
  // 0.001, a swap row of amount 5 and no quantity gives 5 * 0.001 = 0.005; with quantity 0.005
  // that number is taken as it stands, and scaling it again would be wrong.
  const bool in_base_units = spot || given(row, "quantity");
  return types::Trade{
      .symbol = symbol,
      .px = readers::json_f64(row, "price"),
      .sz = in_base_units ? readers::json_f64(row, spot ? "amount" : "quantity")
                          : readers::json_f64(row, "amount") * contract_size,
      .ts = readers::json_i64(row, "ts"),
      .id = rest_trade_id(row, VenueId::htx, spot),
      .spot = spot,
      .side = *side,
      .venue = VenueId::htx};
}

std::vector<types::Trade> htx_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                            double contract_size, std::int64_t since_ms) {
  std::vector<types::Trade> trades;
  // The outer "data" lists batches and each batch has a "data" list of its own, hence two loops.
  // Rows are gathered in the order given; recent_trades_since does the ordering and the cut at
  // since_ms afterwards.
  for (const auto& batch : rows_at(answer, {"data"})) {
    for (const auto& row : rows_at(batch, {"data"})) {
      if (auto trade = htx_trade_row(row, symbol, spot, contract_size)) {
        trades.push_back(std::move(*trade));
      }
    }
  }
  return recent_trades_since(std::move(trades), since_ms);
}

types::FundingPoint htx_funding(const boost::json::value& answer, const std::string& symbol, std::int64_t now_ms) {
  // There is no failure path: without "data" the rate, next time and prediction read as 0 while
  // the time stamp is still now_ms.
  const auto& data = member_at(answer, "data");
  return {.ts = now_ms,
          .exchange = VenueId::htx,
          .symbol = symbol,
          .rate = readers::json_f64(data, "funding_rate"),
          .next_ts = readers::json_i64(data, "next_funding_time"),
          .predicted = readers::json_f64(data, "estimated_rate"),
          .interval_h = funding_interval_h};
}

types::OiPoint htx_open_interest(const boost::json::value& answer, const std::string& symbol, std::int64_t now_ms) {
  // Both figures are taken as given, with no contract size applied, so this works before any size
  // has been learnt.
  const auto& row = first_row_at(answer, {"data"});
  return {.ts = now_ms,
          .exchange = VenueId::htx,
          .symbol = symbol,
          .usd = readers::json_f64(row, "value"),
          .base = readers::json_f64(row, "amount")};
}

}  // namespace kestrune::adapters
