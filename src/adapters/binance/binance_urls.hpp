// The addresses of Binance's open interest of now, depth snapshot and aggregate trades, and the rows of the open
// interest and of an aggregate-trades page. Every text value is percent-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/binance/binance_row_cells.hpp"

namespace kestrune::adapters {

// The USD-M symbol's open interest of now.
std::string binance_open_interest_url(std::string_view symbol);
// The futures depth snapshot of 1000 levels a side.
std::string binance_depth_snapshot_url(std::string_view symbol);
// "{host}{aggTrades path}?symbol={}&{paging}&limit=1000"; paging is built from numbers only.
std::string binance_agg_trades_url(bool spot, std::string_view symbol, std::string_view paging);

// The open interest of now: "openInterest" and "time" (the symbol is the one asked for), each none when it does
// not read.
struct BinanceOpenInterest {
  std::optional<double> open_interest;  // contracts' base units
  std::optional<std::int64_t> time;
  bool operator==(const BinanceOpenInterest&) const = default;
};
RowRead<BinanceOpenInterest> read_binance_open_interest(const boost::json::value& answer,
                                                        const NumberRule& numbers = {});

// One element of an aggTrades page, each member none when it does not read: "a" and "T" JSON integers, "p" and
// "q" numbers under the feature's rule, "m" a boolean. Which members a trade needs is the feature's to say.
struct BinanceAggTrade {
  std::optional<std::int64_t> id;  // "a"
  std::optional<std::int64_t> time;
  std::optional<double> price;
  std::optional<double> qty;
  std::optional<bool> buyer_maker;  // "m": an aggressive sell
  bool operator==(const BinanceAggTrade&) const = default;
};

// Inline: it reads every trade of a history.
class BinanceAggTradeAssembly {
 public:
  explicit BinanceAggTradeAssembly(NumberRule numbers = number_or_text_numbers) : numbers_(numbers) {}
  void begin(RowShape shape) {
    object_ = shape == RowShape::object;
    row_ = {};
  }
  void cell(std::size_t, std::string_view key, const Cell& cell) {
    if (key.size() != 1) {
      return;
    }
    switch (key[0]) {
      case 'a':
        row_.id = integer_cell(cell);
        break;
      case 'T':
        row_.time = integer_cell(cell);
        break;
      case 'p':
        row_.price = numbers_.read(cell);
        break;
      case 'q':
        row_.qty = numbers_.read(cell);
        break;
      case 'm':
        row_.buyer_maker = cell.kind == Cell::Kind::boolean ? std::optional(cell.boolean) : std::nullopt;
        break;
      default:
        break;
    }
  }
  RowRead<BinanceAggTrade> end() const {
    if (!object_) {
      return std::unexpected(RowError{.kind = RowError::Kind::not_a_row});
    }
    return row_;
  }
  BinanceAggTrade kept() const { return row_; }

 private:
  NumberRule numbers_;
  bool object_ = false;
  BinanceAggTrade row_;
};

RowsRead<BinanceAggTrade> read_binance_agg_trades(const boost::json::value& answer, const RowRule& rule = {});

}  // namespace kestrune::adapters
