#include "analyzer/row_assembly.hpp"

#include <cmath>

#include "adapters/binance/binance_futures_data.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::analyzer {
namespace {

using Element = adapters::BinanceKlineElement;
// Open time to volume: a shorter row is no kline.
constexpr std::size_t kline_min_elements = Element::volume + 1;

std::optional<std::int64_t> integer_time(const Cell& cell) {
  if (cell.kind == Cell::Kind::int64) {
    return cell.int64;
  }
  return std::nullopt;
}

// A JSON number as Boost.JSON converts it, or a decimal text.
std::optional<double> number(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::int64:
      return static_cast<double>(cell.int64);
    case Cell::Kind::uint64:
      return static_cast<double>(cell.uint64);
    case Cell::Kind::real:
      return cell.real;
    default:
      return cell_decimal(cell);
  }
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

}  // namespace

Cell cell_of(const boost::json::value& value) {
  switch (value.kind()) {
    case boost::json::kind::null:
      return {};
    case boost::json::kind::bool_:
      return {.kind = Cell::Kind::boolean, .boolean = value.get_bool()};
    case boost::json::kind::int64:
      return {.kind = Cell::Kind::int64, .int64 = value.get_int64()};
    case boost::json::kind::uint64:
      return {.kind = Cell::Kind::uint64, .uint64 = value.get_uint64()};
    case boost::json::kind::double_:
      return {.kind = Cell::Kind::real, .real = value.get_double()};
    case boost::json::kind::string:
      return {.kind = Cell::Kind::text, .text = value.get_string()};
    default:
      return {.kind = Cell::Kind::container};
  }
}

std::optional<double> cell_decimal(const Cell& cell) {
  if (cell.kind != Cell::Kind::text) {
    return std::nullopt;
  }
  const auto number = readers::parse_decimal_f64(cell.text);
  if (!number || !std::isfinite(*number)) {
    return std::nullopt;
  }
  return number;
}

void KlineAssembly::begin(RowShape shape) {
  array_ = shape == RowShape::array;
  size_ = 0;
  open_time_.reset();
  numbers_.fill(std::nullopt);
}

void KlineAssembly::cell(std::size_t index, std::string_view, const Cell& cell) {
  size_ = index + 1;
  if (index == Element::open_time) {
    open_time_ = integer_time(cell);
  } else if (index < kline_min_elements || index == Element::quote_volume || index == Element::taker_buy_base ||
             index == Element::taker_buy_quote) {
    numbers_[index] = number(cell);
  }
}

std::optional<Kline> KlineAssembly::end() const {
  if (!array_ || size_ < kline_min_elements || !open_time_) {
    return std::nullopt;
  }
  for (std::size_t index = Element::open; index < kline_min_elements; ++index) {
    if (!numbers_[index]) {
      return std::nullopt;
    }
  }
  return Kline{.open_time = *open_time_,
               .open = *numbers_[Element::open],
               .high = *numbers_[Element::high],
               .low = *numbers_[Element::low],
               .close = *numbers_[Element::close],
               .volume = *numbers_[Element::volume],
               .quote_volume = numbers_[Element::quote_volume].value_or(0),
               .taker_buy_base = numbers_[Element::taker_buy_base].value_or(0),
               .taker_buy_quote = numbers_[Element::taker_buy_quote].value_or(0)};
}

SeriesAssembly::SeriesAssembly(std::string_view kind) : value_key_(series_value_key(kind)), open_interest_(kind == "oi") {}

void SeriesAssembly::begin(RowShape shape) {
  object_ = shape == RowShape::object;
  ts_.reset();
  value_.reset();
  second_.reset();
}

void SeriesAssembly::cell(std::size_t, std::string_view key, const Cell& cell) {
  if (key == "timestamp") {
    ts_ = cell.kind == Cell::Kind::text ? adapters::futures_data_time_text(cell.text) : integer_time(cell);
  } else if (key == value_key_) {
    value_ = number(cell);
  } else if (open_interest_ && key == "sumOpenInterest") {
    second_ = number(cell);
  }
}

std::optional<FuturesDataPoint> SeriesAssembly::end() const {
  if (!object_ || !ts_ || !value_) {
    return std::nullopt;
  }
  return FuturesDataPoint{.ts = *ts_, .value = *value_, .second = second_};
}

void FundingAssembly::begin(RowShape) {
  ts_.reset();
  rate_.reset();
}

void FundingAssembly::cell(std::size_t, std::string_view key, const Cell& cell) {
  if (key == "fundingTime") {
    ts_ = integer_time(cell);
  } else if (key == "fundingRate") {
    rate_ = cell_decimal(cell);  // a rate sent as a JSON number is refused
  }
}

std::optional<PricePoint> FundingAssembly::end() const {
  if (!ts_ || !rate_) {
    return std::nullopt;
  }
  return PricePoint{.ts = *ts_, .value = *rate_};
}

void PriceAssembly::begin(RowShape shape) {
  array_ = shape == RowShape::array;
  ts_.reset();
  close_.reset();
}

void PriceAssembly::cell(std::size_t index, std::string_view, const Cell& cell) {
  if (index == 0) {
    ts_ = integer_time(cell);
  } else if (index == Element::close) {
    close_ = cell_decimal(cell);
  }
}

std::optional<PricePoint> PriceAssembly::end() const {
  if (!array_ || !ts_ || !close_) {
    return std::nullopt;
  }
  return PricePoint{.ts = *ts_, .value = *close_};
}

void AggTradeAssembly::begin(RowShape) {
  row_ = {};
}

void AggTradeAssembly::cell(std::size_t, std::string_view key, const Cell& cell) {
  if (key.size() != 1) {
    return;
  }
  switch (key[0]) {
    case 'T':
      row_.trade.time = integer_time(cell).value_or(0);
      break;
    case 'p':
      row_.trade.price = cell_decimal(cell).value_or(0);
      break;
    case 'q':
      row_.trade.qty = cell_decimal(cell).value_or(0);
      break;
    case 'm':
      row_.trade.buyer_maker = cell.kind == Cell::Kind::boolean && cell.boolean;
      break;
    case 'a':
      row_.has_id = cell.kind == Cell::Kind::int64;
      row_.id = row_.has_id ? cell.int64 : 0;
      break;
    default:
      break;
  }
}

}  // namespace kestrune::analyzer
