/*
 * Builds the address of any Binance klines list and turns the answer's rows into klines. There are
 * two strict readers, one for whole klines and one for open time and close, each handing read_rows
 * an assembly that is reset by begin, fed by position through cell and closed by end or kept. A
 * separate lenient reader skips the assemblies and puts 0 where an element cannot be read. Element
 * gives them all the same positions.
 */
#include "adapters/binance/binance_klines.hpp"

#include "adapters/json_rows.hpp"
#include "adapters/rest_url.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

// The spot flag counts for trade klines alone; the other prices have futures paths whatever it
// says.
std::string_view klines_path(const BinanceKlinesQuery& query) {
  switch (query.price) {
    case BinanceKlinePrice::trade: return query.spot ? "/api/v3/klines" : "/fapi/v1/klines";
    case BinanceKlinePrice::mark: return "/fapi/v1/markPriceKlines";
    case BinanceKlinePrice::index: return "/fapi/v1/indexPriceKlines";
    case BinanceKlinePrice::premium: return "/fapi/v1/premiumIndexKlines";
  }
  return "/fapi/v1/klines";
}

using Element = BinanceKlineElement;
// Open time to volume: a shorter row is no kline.
constexpr std::size_t kline_min_elements = Element::volume + 1;

// The element's name in an error.
constexpr std::string_view element_names[] = {"open time", "open", "high", "low", "close", "volume"};

}  // namespace

std::string binance_klines_url(const BinanceKlinesQuery& query) {
  // Applies the same condition as klines_path, so that host and path agree: a mark-price query
  // with spot set still goes to the futures host.
  const bool spot = query.spot && query.price == BinanceKlinePrice::trade;
  RestUrl url(spot ? net::Endpoint::binance_spot_rest : net::Endpoint::binance_futures_rest, klines_path(query));
  // Index klines are asked for by "pair", so symbol has to hold the pair there.
  url.text(query.price == BinanceKlinePrice::index ? "pair" : "symbol", query.symbol).text("interval", query.interval);
  add_window(url, query.window);
  return std::move(url).str();
}

// One assembly reads many rows, so everything gathered is cleared; otherwise a short row would
// show the volumes of the row before it.
void BinanceKlineAssembly::begin(RowShape shape) {
  array_ = shape == RowShape::array;
  size_ = 0;
  open_time_ = {};
  numbers_read_.fill({});
}

void BinanceKlineAssembly::cell(std::size_t index, std::string_view, const Cell& cell) {
  // Counts elements that are not stored too, such as the close time at 6. It equals the row's
  // length as long as the cells arrive in order.
  size_ = index + 1;
  if (index == Element::open_time) {
    // The open time has its own integer member, so slot 0 of numbers_read_ stays unused.
    open_time_.take(integer_cell(cell));
  } else if (index < kline_min_elements || index == Element::quote_volume || index == Element::taker_buy_base ||
             index == Element::taker_buy_quote) {
    // The conditions above also keep the index in bounds: the array has 11 slots and the highest
    // index let through is 10. Later elements are ignored.
    numbers_read_[index].take(numbers_, cell);
  }
}

RowRead<BinanceKline> BinanceKlineAssembly::end() const {
  if (!array_) {
    return std::unexpected(RowError{.kind = RowError::Kind::not_a_row});
  }
  if (size_ < kline_min_elements) {
    // size_ is the position of the first absent element: a row of four elements ends at "low" and
    // reports "close". It is at most 5 here, so it stays within the six names.
    return std::unexpected(RowError{.kind = RowError::Kind::missing, .member = element_names[size_]});
  }
  const auto open_time = open_time_.need(element_names[Element::open_time]);
  if (!open_time) {
    return std::unexpected(open_time.error());
  }
  std::array<double, kline_min_elements> values{};
  for (std::size_t index = Element::open; index < kline_min_elements; ++index) {
    const auto value = numbers_read_[index].need(element_names[index]);
    if (!value) {
      return std::unexpected(value.error());
    }
    values[index] = *value;
  }
  // The quote and taker volumes cannot fail a row. settled applies the number rule first, and
  // whatever still has no value becomes 0, so a row of just six elements is accepted.
  const auto optional_number = [this](std::size_t index) {
    return numbers_read_[index].settled(numbers_).value.value_or(0);
  };
  return BinanceKline{.open_time = *open_time,
                      .open = values[Element::open],
                      .high = values[Element::high],
                      .low = values[Element::low],
                      .close = values[Element::close],
                      .volume = values[Element::volume],
                      .quote_volume = optional_number(Element::quote_volume),
                      .taker_buy_base = optional_number(Element::taker_buy_base),
                      .taker_buy_quote = optional_number(Element::taker_buy_quote)};
}

// Checks neither the shape nor the length, so it gives a row where end would give an error. An
// unread open time becomes 0 and the prices and volume are what or_nan gives, while the quote and
// taker volumes fall back to 0 as in end.
BinanceKline BinanceKlineAssembly::kept() const {
  const auto required = [this](std::size_t index) { return numbers_read_[index].or_nan(numbers_); };
  const auto optional_number = [this](std::size_t index) {
    return numbers_read_[index].settled(numbers_).value.value_or(0);
  };
  return BinanceKline{.open_time = open_time_.value.value_or(0),
                      .open = required(Element::open),
                      .high = required(Element::high),
                      .low = required(Element::low),
                      .close = required(Element::close),
                      .volume = required(Element::volume),
                      .quote_volume = optional_number(Element::quote_volume),
                      .taker_buy_base = optional_number(Element::taker_buy_base),
                      .taker_buy_quote = optional_number(Element::taker_buy_quote)};
}

// size_ has no counterpart here, because this reader does not test the length of a row.
void BinanceKlineCloseAssembly::begin(RowShape shape) {
  array_ = shape == RowShape::array;
  open_time_ = {};
  close_ = {};
}

// Stores positions 0 and 4 and ignores the rest, so a row of five elements is enough, where
// BinanceKlineAssembly asks for six.
void BinanceKlineCloseAssembly::cell(std::size_t index, std::string_view, const Cell& cell) {
  if (index == Element::open_time) {
    open_time_.take(integer_cell(cell));
  } else if (index == Element::close) {
    close_.take(numbers_, cell);
  }
}

// In a row too short to have a close, close_ is never fed, and settled and need decide under the
// number rule. The open time is checked first, so it is the one reported when both fail.
RowRead<BinanceKlineClose> BinanceKlineCloseAssembly::end() const {
  if (!array_) {
    return std::unexpected(RowError{.kind = RowError::Kind::not_a_row});
  }
  const auto open_time = open_time_.need(element_names[Element::open_time]);
  if (!open_time) {
    return std::unexpected(open_time.error());
  }
  const auto close = close_.settled(numbers_).need(element_names[Element::close]);
  if (!close) {
    return std::unexpected(close.error());
  }
  return BinanceKlineClose{.open_time = *open_time, .close = *close};
}

// An unread open time becomes 0 and the close is what or_nan gives; the row's shape is not looked
// at.
BinanceKlineClose BinanceKlineCloseAssembly::kept() const {
  return BinanceKlineClose{.open_time = open_time_.value.value_or(0), .close = close_.or_nan(numbers_)};
}

// The rule is split in two: numbers goes to the assembly and governs single cells, bad_row goes to
// read_rows.
RowsRead<BinanceKline> read_binance_klines(const boost::json::value& answer, const RowRule& rule) {
  return read_rows(answer, BinanceKlineAssembly(rule.numbers), rule.bad_row);
}

RowsRead<BinanceKlineClose> read_binance_kline_closes(const boost::json::value& answer, const RowRule& rule) {
  return read_rows(answer, BinanceKlineCloseAssembly(rule.numbers), rule.bad_row);
}

// Takes no RowRule and reports no errors, so a caller cannot tell an unreadable price from a true
// 0. Every row gives one kline, which keeps positions in step with the answer.
std::vector<BinanceKline> binance_lenient_klines(const boost::json::value& answer) {
  const auto number = [](const boost::json::value& row, std::size_t index) {
    return readers::json_f64(element_at(row, index));
  };
  std::vector<BinanceKline> klines;
  for (const auto& row : rows_at(answer, {})) {
    klines.push_back({.open_time = readers::json_i64(element_at(row, Element::open_time)),
                      .open = number(row, Element::open),
                      .high = number(row, Element::high),
                      .low = number(row, Element::low),
                      .close = number(row, Element::close),
                      .volume = number(row, Element::volume),
                      .quote_volume = number(row, Element::quote_volume),
                      .taker_buy_base = number(row, Element::taker_buy_base),
                      .taker_buy_quote = number(row, Element::taker_buy_quote)});
  }
  return klines;
}

}  // namespace kestrune::adapters
