#include "analyzer/binance_rows.hpp"

#include <cmath>
#include <string>

#include "adapters/binance/binance_futures_data.hpp"
#include "adapters/json_rows.hpp"
#include "types/lenient_json.hpp"

namespace kestrune::analyzer {
namespace {

using adapters::element_at;
using adapters::member_at;

constexpr std::size_t kline_min_elements = 6;
constexpr std::size_t kline_close_index = 4;

std::optional<std::int64_t> integer_time(const boost::json::value& value) {
  if (const auto* integer = value.if_int64()) {
    return *integer;
  }
  return std::nullopt;
}

std::optional<double> number(const boost::json::value& value) {
  if (value.is_number()) {
    return value.to_number<double>();
  }
  return decimal_text(value);
}

std::string_view series_value_key(std::string_view kind) {
  if (kind == "taker") {
    return "buySellRatio";
  }
  if (kind == "oi") {
    return "sumOpenInterestValue";
  }
  return "longShortRatio";
}

template <class Record, class Read>
std::vector<Record> collect(const boost::json::array& rows, Read read) {
  std::vector<Record> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto record = read(row)) {
      out.push_back(std::move(*record));
    }
  }
  return out;
}

}  // namespace

std::optional<double> decimal_text(const boost::json::value& value) {
  const auto* text = value.if_string();
  if (!text) {
    return std::nullopt;
  }
  const auto number = types::parse_decimal_f64(std::string_view(*text));
  if (!number || !std::isfinite(*number)) {
    return std::nullopt;
  }
  return number;
}

std::optional<Kline> parse_kline_row(const boost::json::value& row) {
  const auto* array = row.if_array();
  if (!array || array->size() < kline_min_elements) {
    return std::nullopt;
  }
  const auto open_time = integer_time((*array)[0]);
  const auto open = number((*array)[1]);
  const auto high = number((*array)[2]);
  const auto low = number((*array)[3]);
  const auto close = number((*array)[4]);
  const auto volume = number((*array)[5]);
  if (!open_time || !open || !high || !low || !close || !volume) {
    return std::nullopt;
  }
  return Kline{.open_time = *open_time,
               .open = *open,
               .high = *high,
               .low = *low,
               .close = *close,
               .volume = *volume,
               .quote_volume = number(element_at(row, 7)).value_or(0),
               .taker_buy_base = number(element_at(row, 9)).value_or(0),
               .taker_buy_quote = number(element_at(row, 10)).value_or(0)};
}

std::vector<Kline> collect_klines(const boost::json::array& rows) { return collect<Kline>(rows, parse_kline_row); }

std::optional<FuturesDataPoint> read_series_point(std::string_view kind, const boost::json::value& row) {
  if (!row.is_object()) {
    return std::nullopt;
  }
  const auto ts = adapters::futures_data_time(row);
  const auto value = number(member_at(row, series_value_key(kind)));
  if (!ts || !value) {
    return std::nullopt;
  }
  const auto second = kind == "oi" ? number(member_at(row, "sumOpenInterest")) : std::nullopt;
  return FuturesDataPoint{.ts = *ts, .value = *value, .second = second};
}

std::vector<FuturesDataPoint> collect_futures_data(std::string_view kind, const boost::json::array& rows) {
  return collect<FuturesDataPoint>(rows, [kind](const boost::json::value& row) { return read_series_point(kind, row); });
}

std::optional<PricePoint> read_funding_point(const boost::json::value& row) {
  const auto ts = integer_time(member_at(row, "fundingTime"));
  const auto rate = decimal_text(member_at(row, "fundingRate"));
  if (!ts || !rate) {
    return std::nullopt;
  }
  return PricePoint{.ts = *ts, .value = *rate};
}

std::vector<PricePoint> collect_funding_rates(const boost::json::array& rows) {
  return collect<PricePoint>(rows, read_funding_point);
}

std::vector<PricePoint> collect_price_points(const boost::json::array& rows) {
  return collect<PricePoint>(rows, [](const boost::json::value& row) -> std::optional<PricePoint> {
    const auto ts = integer_time(element_at(row, 0));
    const auto close = decimal_text(element_at(row, kline_close_index));
    if (!ts || !close) {
      return std::nullopt;
    }
    return PricePoint{.ts = *ts, .value = *close};
  });
}

}  // namespace kestrune::analyzer
