/*
 * Maps parsed Binance answers onto the market records shared by the venues, keeping no state and
 * reporting no errors. Klines and open-interest pages are walked by Binance's own row helpers,
 * funding goes through the general funding_rows with Binance's member names, and an aggregate
 * trade is built from a single element. Open-interest points and trades carry the caller's symbol,
 * not one read from the row.
 */
#include "adapters/binance/binance_rows.hpp"

#include "adapters/binance/binance_futures_data.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "adapters/funding_rows.hpp"
#include "adapters/json_rows.hpp"
#include "adapters/trade_rows.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {

std::vector<types::LiveCandle> binance_kline_rows(const boost::json::value& answer) {
  std::vector<types::LiveCandle> candles;
  for (const auto& kline : binance_lenient_klines(answer)) {
    candles.push_back({.t = kline.open_time,
                       .o = kline.open,
                       .h = kline.high,
                       .l = kline.low,
                       .c = kline.close,
                       .v = kline.volume,
                       .tb = kline.taker_buy_base});
  }
  return candles;
}

std::vector<types::FundingPoint> binance_funding_rows(const boost::json::value& answer, const std::string& symbol) {
  return funding_rows(rows_at(answer, {}), {.ts = "fundingTime", .rate = "fundingRate", .mark = "markPrice"},
                      types::VenueId::binance, symbol);
}

std::vector<types::OiPoint> binance_oi_hist_rows(const boost::json::value& page, const std::string& symbol) {
  std::vector<types::OiPoint> points;
  for (const auto* row : futures_data_rows(page)) {
    // The time is dereferenced without a test, which relies on futures_data_rows handing out only
    // rows whose futures_data_time reads.
    points.push_back({.ts = *futures_data_time(*row),
                      .exchange = types::VenueId::binance,
                      .symbol = symbol,
                      .usd = readers::json_f64(*row, "sumOpenInterestValue"),
                      .base = readers::json_f64(*row, "sumOpenInterest")});
  }
  return points;
}

types::Trade binance_agg_trade_row(const boost::json::value& row, const std::string& symbol, bool spot) {
  // "m" tells that the buyer was the maker, so true means the taker sold. A missing "m" or a text
  // "true" gives side 0 here, where the stream reader refuses the trade.
  const auto& maker = member_at(row, "m");
  return {.symbol = symbol,
          .px = readers::json_f64(row, "p"),
          .sz = readers::json_f64(row, "q"),
          .ts = readers::json_i64(row, "T"),
          .id = rest_trade_id(row, types::VenueId::binance, spot),
          .spot = spot,
          .side = static_cast<std::uint8_t>(maker.is_bool() && maker.get_bool() ? 1 : 0),
          .venue = types::VenueId::binance};
}

}  // namespace kestrune::adapters
