/*
 * Converts Bybit v5 answers into the shared trade, candle, funding, open interest and instrument
 * types. Rows are taken from "result.list", either all of them or just the first for single-symbol
 * answers. The functions keep no state and make no requests; symbol, time and mark price come from
 * the caller. Trades, candles and open interest history are put in ascending time order before
 * they are returned.
 */
#include "adapters/bybit/bybit_rows.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "adapters/funding_rows.hpp"
#include "adapters/json_rows.hpp"
#include "adapters/kline_rows.hpp"
#include "adapters/trade_rows.hpp"
#include "readers/lenient_json.hpp"
#include "types/step_decimals.hpp"

namespace kestrune::adapters {
namespace {

using types::VenueId;

// Where funding answers leave the interval out, Bybit funds every eight hours.
constexpr double default_funding_interval_h = 8;

// Returns a reference rather than a copy, so the answer has to stay alive while the rows are in
// use.
const boost::json::array& listed(const boost::json::value& answer) {
  return rows_at(answer, {"result", "list"});
}

const boost::json::value& first_listed(const boost::json::value& answer) {
  return first_row_at(answer, {"result", "list"});
}

}  // namespace

std::expected<types::SymbolMeta, std::string> bybit_instrument_meta(const boost::json::value& answer,
                                                                    const std::string& symbol) {
  const auto& rows = listed(answer);
  // An empty list is how an unknown symbol shows up here; the check also protects the front() call
  // below.
  if (rows.empty()) {
    return std::unexpected(fmt::format("bybit: unknown {}", symbol));
  }
  const auto& instrument = rows.front();
  const auto& lot = member_at(instrument, "lotSizeFilter");
  types::SymbolMeta meta{.symbol = symbol,
                         .tick_size = readers::json_f64(member_at(instrument, "priceFilter"), "tickSize"),
                         .lot_size = std::fmax(readers::json_f64(lot, "qtyStep"), readers::json_f64(lot, "basePrecision")),
                         .contract_size = 1.0,
                         .min_notional = readers::json_f64(lot, "minNotionalValue")};
  // Set in a second step because it is derived from the tick size just read.
  meta.price_precision = types::step_decimals(meta.tick_size);
  return meta;
}

std::optional<types::Trade> bybit_rest_trade_row(const boost::json::value& row, const std::string& symbol, bool spot) {
  const auto& side = member_at(row, "side");
  // A row without a textual side is dropped, as the trade's direction could not be told. The other
  // fields are read leniently and do not drop the row.
  if (!side.is_string()) {
    return std::nullopt;
  }
  return types::Trade{.symbol = symbol,
                      .px = readers::json_f64(row, "price"),
                      .sz = readers::json_f64(row, "size"),
                      .ts = readers::json_i64(row, "time"),
                      .id = rest_trade_id(row, VenueId::bybit, spot),
                      .spot = spot,
                      .side = static_cast<std::uint8_t>(side.get_string() == "Buy" ? 0 : 1),
                      .venue = VenueId::bybit};
}

std::vector<types::Trade> bybit_recent_trades(const boost::json::value& answer, const std::string& symbol, bool spot,
                                              std::int64_t since_ms) {
  std::vector<types::Trade> trades;
  for (const auto& row : listed(answer)) {
    // The bound is inclusive: a trade stamped exactly since_ms is kept. The first condition guards
    // the access to ts when the row gave no trade.
    if (auto trade = bybit_rest_trade_row(row, symbol, spot); trade && trade->ts >= since_ms) {
      trades.push_back(std::move(*trade));
    }
  }
  // Being stable, the sort leaves trades of the same millisecond in the order of the answer.
  std::ranges::stable_sort(trades, {}, &types::Trade::ts);
  return trades;
}

std::vector<types::LiveCandle> bybit_candles(const boost::json::value& answer) {
  auto candles = kline_array_rows(listed(answer));
  // Callers get the oldest bar first, whichever way the answer was ordered.
  std::ranges::stable_sort(candles, {}, &types::LiveCandle::t);
  return candles;
}

types::OiPoint bybit_ticker_open_interest(const boost::json::value& answer, const std::string& symbol,
                                          std::int64_t now_ms) {
  const auto& ticker = first_listed(answer);
  // Both figures are the venue's own, unlike the history, where the dollar value is computed from
  // a mark price.
  return {.ts = now_ms,
          .exchange = VenueId::bybit,
          .symbol = symbol,
          .usd = readers::json_f64(ticker, "openInterestValue"),
          .base = readers::json_f64(ticker, "openInterest")};
}

types::FundingPoint bybit_ticker_funding(const boost::json::value& answer, const std::string& symbol,
                                         std::int64_t now_ms) {
  const auto& ticker = first_listed(answer);
  const double rate = readers::json_f64(ticker, "fundingRate");
  const double interval_h = readers::json_f64(ticker, "fundingIntervalHour");
  return {.ts = now_ms,
          .exchange = VenueId::bybit,
          .symbol = symbol,
          .rate = rate,
          .next_ts = readers::json_i64(ticker, "nextFundingTime"),
          .predicted = rate,
          .interval_h = interval_h > 0 ? interval_h : default_funding_interval_h,
          .mark = readers::json_f64(ticker, "markPrice"),
          .index = readers::json_f64(ticker, "indexPrice")};
}

// Used by BybitAdapter::oi_history to value past open interest.
double bybit_ticker_mark(const boost::json::value& answer) {
  return readers::json_f64(first_listed(answer), "markPrice");
}

std::vector<types::FundingPoint> bybit_funding_history(const boost::json::value& answer, const std::string& symbol) {
  // Only the names of the time and rate members are given here; the row reading is shared in
  // funding_rows.
  return funding_rows(listed(answer), {.ts = "fundingRateTimestamp", .rate = "fundingRate"}, VenueId::bybit, symbol);
}

std::vector<types::OiPoint> bybit_open_interest_history(const boost::json::value& answer, const std::string& symbol,
                                                        double mark) {
  std::vector<types::OiPoint> points;
  for (const auto& row : listed(answer)) {
    // Every point is valued at the one mark passed in: 2000 units at a mark of 50000 give
    // 100000000. Changes in usd along the series therefore reflect changes in base, not in price.
    const double base = readers::json_f64(row, "openInterest");
    points.push_back({.ts = readers::json_i64(row, "timestamp"),
                      .exchange = VenueId::bybit,
                      .symbol = symbol,
                      .usd = base * mark,
                      .base = base});
  }
  std::ranges::stable_sort(points, {}, &types::OiPoint::ts);
  return points;
}

}  // namespace kestrune::adapters
