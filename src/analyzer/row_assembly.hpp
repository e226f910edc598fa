// How the analyzer takes the rows of a Binance history answer, whoever walks it: the value readers over a parsed
// JSON value and the answer readers straight from the parser both hand each member of a row to the endpoint's
// reader in adapters/binance, under the analyzer's rules (the numbers each series accepts; a row that does not
// read is left out, an aggTrades element a trade of zeros) and kept in the analyzer's own row types.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/json/value.hpp>

#include "adapters/binance/binance_funding_rate.hpp"
#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "adapters/binance/binance_row_cells.hpp"
#include "adapters/binance/binance_urls.hpp"
#include "analyzer/binance_rows.hpp"
#include "analyzer/replay_bars.hpp"

namespace kestrune::analyzer {

using adapters::Cell;
using adapters::RowShape;

// The adapters reader of an endpoint with Keep turning what it read (a row or its error) into the analyzer's row,
// none leaving it out. begin(shape), cell(index, key, cell) and end() as every reader has them.
template <class Reader, class Keep>
class AnalyzerRows {
 public:
  explicit AnalyzerRows(Reader reader) : reader_(std::move(reader)) {}
  void begin(RowShape shape) { reader_.begin(shape); }
  void cell(std::size_t index, std::string_view key, const Cell& cell) { reader_.cell(index, key, cell); }
  auto end() const { return Keep{}(reader_.end()); }

 private:
  Reader reader_;
};

struct KeepRead {
  template <class Row>
  std::optional<Row> operator()(const adapters::RowRead<Row>& read) const {
    return read ? std::optional<Row>(*read) : std::nullopt;
  }
};
struct KeepFunding {
  std::optional<PricePoint> operator()(const adapters::RowRead<adapters::BinanceFunding>& read) const;
};
struct KeepClose {
  std::optional<PricePoint> operator()(const adapters::RowRead<adapters::BinanceKlineClose>& read) const;
};
// Inline, as every trade of a history passes.
struct KeepTrade {
  std::optional<AggTradeRow> operator()(const adapters::RowRead<adapters::BinanceAggTrade>& read) const {
    if (!read) {
      return AggTradeRow{};
    }
    return AggTradeRow{.trade = {.time = read->time.value_or(0),
                                 .price = read->price.value_or(0),
                                 .qty = read->qty.value_or(0),
                                 .buyer_maker = read->buyer_maker.value_or(false)},
                       .id = read->id.value_or(0),
                       .has_id = read->id.has_value()};
  }
};

// Klines: open to volume a JSON number or a decimal text.
AnalyzerRows<adapters::BinanceKlineAssembly, KeepRead> kline_rows();
// A futures statistic of the series `kind` ("oi", "glsr", "ttar", "ttpr", "taker"; any other reads as "glsr").
AnalyzerRows<adapters::BinanceFuturesStatAssembly, KeepRead> series_rows(std::string_view kind);
// Funding: the rate a decimal text only.
AnalyzerRows<adapters::BinanceFundingAssembly, KeepFunding> funding_rows();
// Mark and index closes: a decimal text only.
AnalyzerRows<adapters::BinanceKlineCloseAssembly, KeepClose> price_rows();
// aggTrades: prices and sizes decimal texts.
inline AnalyzerRows<adapters::BinanceAggTradeAssembly, KeepTrade> agg_trade_rows() {
  return AnalyzerRows<adapters::BinanceAggTradeAssembly, KeepTrade>(
      adapters::BinanceAggTradeAssembly(adapters::decimal_text_numbers));
}

}  // namespace kestrune::analyzer
