// Every Binance klines list: the address of trade klines of either market and of the futures market's mark-price,
// index-price and premium-index klines, and the rows of an answer. Each feature brings its own query values; the
// parameters always go out in Binance's documented order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "adapters/binance/binance_row_cells.hpp"
#include "adapters/binance/binance_window.hpp"

namespace kestrune::adapters {

// Which price a kline list follows. Only trade klines exist on the spot market.
enum class BinanceKlinePrice { trade, mark, index, premium };

struct BinanceKlinesQuery {
  bool spot = false;
  BinanceKlinePrice price = BinanceKlinePrice::trade;
  std::string_view symbol;  // the pair, for index klines
  std::string_view interval;
  BinanceWindow window;
};

// "{host}{path}?symbol|pair={}&interval={}[&startTime={}][&endTime={}][&limit={}][&endTime={page end}]"
std::string binance_klines_url(const BinanceKlinesQuery& query);

// Where a kline row holds the members the program reads.
struct BinanceKlineElement {
  static constexpr std::size_t open_time = 0;
  static constexpr std::size_t open = 1;
  static constexpr std::size_t high = 2;
  static constexpr std::size_t low = 3;
  static constexpr std::size_t close = 4;
  static constexpr std::size_t volume = 5;
  static constexpr std::size_t quote_volume = 7;
  static constexpr std::size_t taker_buy_base = 9;
  static constexpr std::size_t taker_buy_quote = 10;
};

// The members of a kline row that the program reads: [open time, open, high, low, close, volume, close time,
// quote volume, trades, taker buy base volume, taker buy quote volume, ignored].
struct BinanceKline {
  std::int64_t open_time = 0;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  double volume = 0;  // base asset
  double quote_volume = 0;
  double taker_buy_base = 0;
  double taker_buy_quote = 0;
  bool operator==(const BinanceKline&) const = default;
};

// A kline read strictly: an array of at least six elements whose open time is a JSON integer and whose open to
// volume are numbers under the feature's rule; a quote or taker volume that is missing reads as the rule says, and
// is 0 when it does not read.
class BinanceKlineAssembly {
 public:
  explicit BinanceKlineAssembly(NumberRule numbers = number_or_text_numbers) : numbers_(numbers) {}
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  RowRead<BinanceKline> end() const;
  BinanceKline kept() const;

 private:
  static constexpr std::size_t read_elements = BinanceKlineElement::taker_buy_quote + 1;
  NumberRule numbers_;
  bool array_ = false;
  std::size_t size_ = 0;
  RowMember<std::int64_t> open_time_;
  std::array<NumberMember, read_elements> numbers_read_{};
};

// (open time, close) of a kline of any price, as the series of marks, indexes and premiums keep it: an array
// whose open time is a JSON integer and whose close is a number under the feature's rule.
struct BinanceKlineClose {
  std::int64_t open_time = 0;
  double close = 0;
  bool operator==(const BinanceKlineClose&) const = default;
};

class BinanceKlineCloseAssembly {
 public:
  explicit BinanceKlineCloseAssembly(NumberRule numbers = number_or_text_numbers) : numbers_(numbers) {}
  void begin(RowShape shape);
  void cell(std::size_t index, std::string_view key, const Cell& cell);
  RowRead<BinanceKlineClose> end() const;
  BinanceKlineClose kept() const;

 private:
  NumberRule numbers_;
  bool array_ = false;
  RowMember<std::int64_t> open_time_;
  NumberMember close_;
};

RowsRead<BinanceKline> read_binance_klines(const boost::json::value& answer, const RowRule& rule = {});
RowsRead<BinanceKlineClose> read_binance_kline_closes(const boost::json::value& answer, const RowRule& rule = {});

// One kline per row, read leniently: a missing or unreadable element is 0 and a row that is no array all zeros.
// An answer that is no list has no rows.
std::vector<BinanceKline> binance_lenient_klines(const boost::json::value& answer);

}  // namespace kestrune::adapters
