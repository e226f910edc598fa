#include "adapters/binance/binance_rows.hpp"

#include "types/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

// Binance funds every eight hours.
constexpr double funding_interval_h = 8;

const boost::json::value& position(const boost::json::array& row, std::size_t index) {
  static const boost::json::value missing;
  return index < row.size() ? row[index] : missing;
}

}  // namespace

std::vector<types::LiveCandle> binance_kline_rows(const boost::json::value& answer) {
  std::vector<types::LiveCandle> candles;
  const auto* rows = answer.if_array();
  if (rows == nullptr) {
    return candles;
  }
  candles.reserve(rows->size());
  for (const auto& element : *rows) {
    types::LiveCandle candle;
    if (const auto* row = element.if_array()) {
      candle.t = types::json_i64(position(*row, 0));
      candle.o = types::json_f64(position(*row, 1));
      candle.h = types::json_f64(position(*row, 2));
      candle.l = types::json_f64(position(*row, 3));
      candle.c = types::json_f64(position(*row, 4));
      candle.v = types::json_f64(position(*row, 5));
      candle.tb = types::json_f64(position(*row, 9));
    }
    candles.push_back(candle);
  }
  return candles;
}

std::vector<types::FundingPoint> binance_funding_rows(const boost::json::value& answer, const std::string& symbol) {
  std::vector<types::FundingPoint> points;
  const auto* rows = answer.if_array();
  if (rows == nullptr) {
    return points;
  }
  for (const auto& row : *rows) {
    types::FundingPoint point;
    point.ts = types::json_i64(row, "fundingTime");
    point.exchange = types::VenueId::binance;
    point.symbol = symbol;
    point.rate = types::json_f64(row, "fundingRate");
    point.interval_h = funding_interval_h;
    point.mark = types::json_f64(row, "markPrice");
    points.push_back(std::move(point));
  }
  return points;
}

std::vector<types::OiPoint> binance_oi_hist_rows(const boost::json::value& page, const std::string& symbol) {
  std::vector<types::OiPoint> points;
  const auto* rows = page.if_array();
  if (rows == nullptr) {
    return points;
  }
  for (const auto& row : *rows) {
    points.push_back({.ts = types::json_i64(row, "timestamp"),
                      .exchange = types::VenueId::binance,
                      .symbol = symbol,
                      .usd = types::json_f64(row, "sumOpenInterestValue"),
                      .base = types::json_f64(row, "sumOpenInterest")});
  }
  return points;
}

types::Trade binance_agg_trade_row(const boost::json::value& row, const std::string& symbol, bool spot) {
  const auto* object = row.if_object();
  const auto* maker = object == nullptr ? nullptr : object->if_contains("m");
  return {.symbol = symbol,
          .px = types::json_f64(row, "p"),
          .sz = types::json_f64(row, "q"),
          .ts = types::json_i64(row, "T"),
          .id = types::json_i64(row, "a"),
          .spot = spot,
          .side = static_cast<std::uint8_t>(maker != nullptr && maker->is_bool() && maker->get_bool() ? 1 : 0),
          .venue = types::VenueId::binance};
}

}  // namespace kestrune::adapters
