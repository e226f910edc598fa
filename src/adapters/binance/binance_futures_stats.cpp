/*
 * Serves five statistics series with one address builder and one row assembly. The chosen series
 * decides the path segment and the key that holds the value, and open interest also fills a second
 * number. The assembly fixes that choice at construction and then takes row after row: begin, the
 * cells, and end or kept.
 */
#include "adapters/binance/binance_futures_stats.hpp"

#include "adapters/binance/binance_futures_data.hpp"
#include "adapters/rest_url.hpp"

namespace kestrune::adapters {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// series added without a path. The return after it serves values outside the enumerators.
std::string_view binance_futures_stat_path(BinanceFuturesStat stat) {
  switch (stat) {
    case BinanceFuturesStat::open_interest: return "openInterestHist";
    case BinanceFuturesStat::global_accounts: return "globalLongShortAccountRatio";
    case BinanceFuturesStat::top_accounts: return "topLongShortAccountRatio";
    case BinanceFuturesStat::top_positions: return "topLongShortPositionRatio";
    case BinanceFuturesStat::taker_volume: return "takerlongshortRatio";
  }
  return "openInterestHist";
}

std::string binance_futures_stat_url(const BinanceFuturesStatQuery& query) {
  RestUrl url(net::Endpoint::binance_futures_rest, "/futures/data/");
  // The series name completes the path, so it is added before the query parameters.
  url.path_text(binance_futures_stat_path(query.stat)).text("symbol", query.symbol).text("period", query.period);
  add_window(url, query.window);
  return std::move(url).str();
}

// The three long/short series share "longShortRatio"; the other two have keys of their own.
// value_key_ views a string literal, so it cannot dangle.
BinanceFuturesStatAssembly::BinanceFuturesStatAssembly(BinanceFuturesStat stat, NumberRule numbers)
    : numbers_(numbers),
      value_key_(stat == BinanceFuturesStat::open_interest   ? "sumOpenInterestValue"
                 : stat == BinanceFuturesStat::taker_volume ? "buySellRatio"
                                                            : "longShortRatio"),
      open_interest_(stat == BinanceFuturesStat::open_interest) {}

// Clears what belongs to one row; the series choice and the number rule carry over to the next.
void BinanceFuturesStatAssembly::begin(RowShape shape) {
  object_ = shape == RowShape::object;
  time_ = {};
  value_ = {};
  second_ = {};
}

void BinanceFuturesStatAssembly::cell(std::size_t, std::string_view key, const Cell& cell) {
  if (key == "timestamp") {
    // A text time follows the digits-only rule of futures_data_time_text; any other kind of cell
    // is left to integer_cell.
    time_.take(cell.kind == Cell::Kind::text ? futures_data_time_text(cell.text) : integer_cell(cell));
  } else if (key == value_key_) {
    value_.take(numbers_, cell);
  } else if (open_interest_ && key == "sumOpenInterest") {
    second_.take(numbers_, cell);
  }
}

// An error about the value names the key of the series being read, such as "buySellRatio" for
// taker volume. The second number has no such check, so it cannot fail a row.
RowRead<BinanceFuturesStatRow> BinanceFuturesStatAssembly::end() const {
  if (!object_) {
    return std::unexpected(RowError{.kind = RowError::Kind::not_a_row});
  }
  const auto time = time_.need("timestamp");
  if (!time) {
    return std::unexpected(time.error());
  }
  const auto value = value_.settled(numbers_).need(value_key_);
  if (!value) {
    return std::unexpected(value.error());
  }
  return BinanceFuturesStatRow{.ts = *time, .value = *value, .second = second_.settled(numbers_).value};
}

// Gives a row even where end would refuse one: an unread time is 0 and the value is what or_nan
// gives.
BinanceFuturesStatRow BinanceFuturesStatAssembly::kept() const {
  return BinanceFuturesStatRow{
      .ts = time_.value.value_or(0), .value = value_.or_nan(numbers_), .second = second_.settled(numbers_).value};
}

RowsRead<BinanceFuturesStatRow> read_binance_futures_stat(BinanceFuturesStat stat, const boost::json::value& answer,
                                                          const RowRule& rule) {
  return read_rows(answer, BinanceFuturesStatAssembly(stat, rule.numbers), rule.bad_row);
}

}  // namespace kestrune::adapters
