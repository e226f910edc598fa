/*
 * Turns a page of Binance's kline arrays into candles and sorts candles or series points in place.
 * The page reader hands each row to the row reader, which passes its price and volume elements
 * through the float reader; the first error travels back up unchanged and ends the page. Reading
 * keeps the order of the answer, so sorting is a separate step for the caller.
 */
#include "bt/binance/kline_rows.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <boost/json/value.hpp>

#include "readers/lenient_json.hpp"

namespace kestrune::bt {
namespace {

constexpr std::size_t kline_row_elements = 11;
constexpr std::size_t open_time_at = 0;
constexpr std::size_t trades_at = 8;

// Where each number of a candle sits in the row, in the order their errors are looked for.
struct FieldAt {
  std::size_t index;
  double Candle::* field;
};
// Index 6, the close time, is left out, and index 8 is read apart because the trade count is an
// integer. A row with bad texts at 2 and 5 reports the error of 2.
constexpr std::array<FieldAt, 8> number_fields{{
    {1, &Candle::o},
    {2, &Candle::h},
    {3, &Candle::l},
    {4, &Candle::c},
    {5, &Candle::volume},
    {7, &Candle::quote_volume},
    {9, &Candle::taker_buy_base},
    {10, &Candle::taker_buy_quote},
}};

}  // namespace

// "nan(…)", which the standard reader would also take, is no number here.
std::expected<double, std::string> kline_float_text(const boost::json::value& element) {
  const auto* text = element.if_string();
  if (text == nullptr) {
    return std::unexpected(std::string("kline field not a string"));
  }
  // An empty text gets its own message, so this test must come before the general parse.
  if (text->empty()) {
    return std::unexpected(std::string("cannot parse float from empty string"));
  }
  const std::string_view written = *text;
  const auto number = written.find('(') == std::string_view::npos ? readers::parse_decimal_f64(written) : std::nullopt;
  if (!number) {
    return std::unexpected(std::string("invalid float literal"));
  }
  return *number;
}

std::expected<Candle, std::string> parse_kline_row(const boost::json::value& row) {
  const auto* elements = row.if_array();
  if (elements == nullptr) {
    return std::unexpected(std::string("kline not an array"));
  }
  // Checked once for the whole row, since operator[] on a JSON array checks no bounds; the highest
  // index read below is 10.
  if (elements->size() < kline_row_elements) {
    return std::unexpected(std::string("short kline row"));
  }
  // An integer above the signed range is kept as unsigned and a fraction or an exponent as a double: both fail.
  const auto* open_time = (*elements)[open_time_at].if_int64();
  if (open_time == nullptr) {
    return std::unexpected(std::string("bad open time"));
  }
  Candle candle{.open_time = *open_time};
  for (const auto& [index, field] : number_fields) {
    auto number = kline_float_text((*elements)[index]);
    if (!number) {
      return std::unexpected(std::move(number.error()));
    }
    candle.*field = *number;
  }
  const auto* trades = (*elements)[trades_at].if_int64();
  // Unlike the other fields, a trade count of the wrong kind does not fail the row: "12" as text
  // or 3.5 gives 0.
  candle.trades = trades == nullptr ? 0 : *trades;
  return candle;
}

std::expected<std::vector<Candle>, std::string> collect_binance_klines(std::span<const boost::json::value> rows) {
  std::vector<Candle> candles;
  candles.reserve(rows.size());
  for (const auto& row : rows) {
    auto candle = parse_kline_row(row);
    if (!candle) {
      // Leaving here drops the candles already read, which keeps the page all or nothing.
      return std::unexpected(std::move(candle.error()));
    }
    candles.push_back(*candle);
  }
  return candles;
}

void sort_candles_by_time(std::span<Candle> candles) {
  // The empty braces stand for the default ascending comparison; the open time is the only key, so
  // duplicates are kept.
  std::ranges::stable_sort(candles, {}, &Candle::open_time);
}

void sort_points_by_time(std::span<db::FuturesDataRow> points) {
  std::ranges::stable_sort(points, {}, &db::FuturesDataRow::ts);
}

}  // namespace kestrune::bt
