/*
 * Maps contract answers to metadata, trades, funding and open interest without doing any requests
 * itself. Each reader steps into "data" and picks fields by key; quantities given in contracts are
 * multiplied by the contract size, which mexc_contract_meta reads from the detail and the other
 * readers receive from their caller. Only the metadata can fail as a whole, while a deal with an
 * unknown side is just left out.
 */
#include "adapters/tier2/mexc_rows.hpp"

#include <algorithm>


#include "adapters/contract_sizes.hpp"
#include "adapters/json_rows.hpp"
#include "adapters/trade_rows.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {

using types::VenueId;

std::expected<types::SymbolMeta, std::string> mexc_contract_meta(const boost::json::value& answer,
                                                                 const std::string& symbol, std::string_view name) {
  const auto& detail = member_at(answer, "data");
  // The size is settled before anything else, since the lot depends on it and an error here ends
  // the reading.
  const auto contract_size =
      document_contract_size(detail, "contractSize", "contract size", VenueId::mexc, symbol, name);
  if (!contract_size) {
    return std::unexpected(contract_size.error());
  }
  // The lot is converted to base units: a "volUnit" of 1 with a contract size of 0.0001 gives
  // 0.0001.
  return types::SymbolMeta{.symbol = symbol,
                           .tick_size = readers::json_f64(detail, "priceUnit"),
                           .lot_size = readers::json_f64(detail, "volUnit") * *contract_size,
                           .contract_size = *contract_size,
                           .price_precision = static_cast<std::uint32_t>(readers::json_i64(detail, "priceScale"))};
}

std::optional<types::Trade> mexc_deal_trade(const boost::json::value& row, const std::string& symbol,
                                            double contract_size) {
  // A missing "T" reads as 0 and is therefore refused as well.
  const auto code = readers::json_i64(row, "T");
  if (code != 1 && code != 2) {
    return std::nullopt;
  }
  // Subtracting 1 from the code gives side 0 for a buy and 1 for a sell. With a contract size of
  // 0.01, 30 contracts become 0.3.
  return types::Trade{.symbol = symbol,
                      .px = readers::json_f64(row, "p"),
                      .sz = readers::json_f64(row, "v") * contract_size,
                      .ts = readers::json_i64(row, "t"),
                      .spot = false,
                      .side = static_cast<std::uint8_t>(code - 1),
                      .venue = VenueId::mexc};
}

std::vector<types::Trade> mexc_recent_deals(const boost::json::value& answer, const std::string& symbol,
                                            double contract_size, std::int64_t since_ms) {
  std::vector<types::Trade> trades;
  for (const auto& row : rows_at(answer, {"data"})) {
    if (auto trade = mexc_deal_trade(row, symbol, contract_size)) {
      trades.push_back(std::move(*trade));
    }
  }
  // Only the time cut is asked for, as these deals carry no id to compare.
  return recent_trades_since(std::move(trades), since_ms);
}

// The result is a reference, so the answer must stay alive while it is used.
const boost::json::value& mexc_ticker_data(const boost::json::value& answer) {
  return member_at(answer, "data");
}

// The rate and its schedule come from one answer, the prices from the other. A "collectCycle" of 8
// gives 8 hours; a missing one reads as 0 and is raised to 1, so the interval is never zero.
types::FundingPoint mexc_funding(const boost::json::value& funding, const boost::json::value& ticker,
                                 const std::string& symbol, std::int64_t now_ms) {
  const auto& rate = member_at(funding, "data");
  const auto& prices = mexc_ticker_data(ticker);
  return {.ts = now_ms,
          .exchange = VenueId::mexc,
          .symbol = symbol,
          .rate = readers::json_f64(rate, "fundingRate"),
          .next_ts = readers::json_i64(rate, "nextSettleTime"),
          .interval_h = static_cast<double>(std::max<std::int64_t>(readers::json_i64(rate, "collectCycle"), 1)),
          .mark = readers::json_f64(prices, "fairPrice"),
          .index = readers::json_f64(prices, "indexPrice")};
}

types::OiPoint mexc_open_interest(const boost::json::value& ticker, const std::string& symbol, double contract_size,
                                  std::int64_t now_ms) {
  const auto& prices = mexc_ticker_data(ticker);
  // Both amounts rest on this product: 2000000 contracts of 0.0001 are 200 base units, worth
  // 10000000 at a fair price of 50000. Without a price the value is 0 but the base amount remains.
  const double base = readers::json_f64(prices, "holdVol") * contract_size;
  return {.ts = now_ms,
          .exchange = VenueId::mexc,
          .symbol = symbol,
          .usd = readers::json_f64(prices, "fairPrice") * base,
          .base = base};
}

}  // namespace kestrune::adapters
