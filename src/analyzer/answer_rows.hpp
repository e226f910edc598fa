// The rows of a Binance history answer read straight from the parser, without building the JSON value first:
// the rows the value readers of binance_rows.hpp and read_agg_trade give, and for a body that is no JSON (past
// the parser's depth limit, cut short, trailing data) the guarded fetch's own "error decoding response body: {}".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyzer/binance_rows.hpp"
#include "analyzer/replay_bars.hpp"

namespace kestrune::analyzer {

// The rows of an answer, none when it is no array, or the body's decoding error.
template <class Row>
using AnswerRows = std::expected<std::optional<std::vector<Row>>, std::string>;

AnswerRows<Kline> read_kline_answer(std::string_view body);
AnswerRows<FuturesDataPoint> read_futures_data_answer(std::string_view kind, std::string_view body);
AnswerRows<PricePoint> read_funding_answer(std::string_view body);
AnswerRows<PricePoint> read_price_kline_answer(std::string_view body);
// One row for every element of an aggTrades page.
AnswerRows<AggTradeRow> read_agg_trade_answer(std::string_view body);

// A reader of bodies for analyzer_read that keeps the rows `read` finds in `rows`, which must outlive it.
template <class Read, class Row>
auto keep_rows(Read read, std::optional<std::vector<Row>>& rows) {
  return [read = std::move(read), &rows](std::string_view body) -> std::expected<void, std::string> {
    auto answer = read(body);
    if (!answer) {
      return std::unexpected(std::move(answer.error()));
    }
    rows = std::move(*answer);
    return {};
  };
}

}  // namespace kestrune::analyzer
