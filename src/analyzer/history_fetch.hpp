// One coin's Binance history over a span [from_ms, to_ms): paged klines, the five-minute futures statistics in
// 40-hour chunks, funding rates and one-minute mark or index closes, all through analyzer_fetch. Only the klines
// can fail; the other series end early on a failed request and keep what they had. The context must outlive
// each await; symbols are percent-encoded into the URLs.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "analyzer/binance_rows.hpp"
#include "analyzer/run_records.hpp"
#include "analyzer/symbol_history.hpp"

namespace kestrune::analyzer {

// Pages of 1000 from `from_ms`: a full page moves on to its last open time + step_ms while that lies before
// `to_ms`. A request's error drops the rows and is the fetch's error; an answer that is no array ends paging.
boost::asio::awaitable<std::expected<std::vector<Kline>, std::string>> fetch_klines(
    FetchContext& ctx, std::string symbol, std::string interval, std::int64_t step_ms, std::int64_t from_ms,
    std::int64_t to_ms, bool spot);

// Chunks of 144,000,000 ms (the last ends at to_ms); a failed chunk adds nothing. Sorted by time, the first of
// equal times kept.
boost::asio::awaitable<std::vector<FuturesDataPoint>> fetch_futures_data(FetchContext& ctx, std::string kind,
                                                                         std::string symbol, std::int64_t from_ms,
                                                                         std::int64_t to_ms);

// "index" or any other kind (mark), pages of 500 from from_ms.
boost::asio::awaitable<std::vector<PricePoint>> fetch_price_klines(FetchContext& ctx, std::string kind,
                                                                   std::string symbol, std::int64_t from_ms,
                                                                   std::int64_t to_ms);

// One request of up to 1000 settlements, sorted by time (stable); a failure gives none.
boost::asio::awaitable<std::vector<PricePoint>> fetch_funding_rates(FetchContext& ctx, std::string symbol,
                                                                    std::int64_t from_ms, std::int64_t to_ms);

// One coin's job: the twelve series over the span of all its windows fetched together, its earlier moves in the
// 5-minute candles, and, with the footprint on, the replay of its windows' trades. Fails with "cancelled" or
// with "klines: {}" when the perpetual one-minute candles failed; every other failure degrades one series.
// The end logs the windows, the time taken and the run's trade pages unless `log_end` is off (a retry).
boost::asio::awaitable<std::expected<SymbolHistory, std::string>> run_symbol_job(SymbolJob job, FetchContext& ctx,
                                                                                 const RunContext& run,
                                                                                 bool log_end = true);

}  // namespace kestrune::analyzer
