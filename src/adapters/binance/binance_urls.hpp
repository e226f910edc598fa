// The addresses of the Binance REST requests: the market's host from the endpoint table, then the path and
// a query whose every text value is percent-encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::adapters {

// "{futures host}{path}?symbol={}"
std::string binance_symbol_url(std::string_view path, std::string_view symbol);
std::string binance_klines_url(bool spot, std::string_view symbol, std::string_view interval, std::int64_t start_ms,
                               std::int64_t end_ms);
std::string binance_funding_rate_url(std::string_view symbol, std::uint32_t limit);
std::string binance_oi_history_url(std::string_view symbol, std::int64_t end_ms);
// The last 100 five-minute points, as the open-interest poller reads them.
std::string binance_recent_oi_history_url(std::string_view symbol);
std::string binance_positioning_url(std::string_view series, std::string_view symbol);
std::string binance_exchange_info_url();
std::string binance_spot_exchange_info_url(std::string_view symbol);
// The futures depth snapshot of 1000 levels a side.
std::string binance_depth_snapshot_url(std::string_view symbol);
// Up to 1500 five-minute premium-index klines ending at end_ms.
std::string binance_premium_klines_url(std::string_view symbol, std::int64_t end_ms);
// One page of 500 points of a "/futures/data/" ratio series.
std::string binance_ratio_history_url(std::string_view series, std::string_view symbol, std::string_view period,
                                      std::int64_t end_ms);
// Every USD-M symbol's 24-hour ticker.
std::string binance_tickers_url();
// "{host}{aggTrades path}?symbol={}&{paging}&limit=1000"; paging is built from numbers only.
std::string binance_agg_trades_url(bool spot, std::string_view symbol, std::string_view paging);

// The analyzer's history reads: pages from start_ms to end_ms, both included as Binance reads endTime.
inline constexpr std::size_t binance_history_kline_page = 1000;
inline constexpr std::size_t binance_price_kline_page = 500;
// Klines of an interval named as Binance names them ("1m", "5m", "1h").
std::string binance_history_klines_url(bool spot, std::string_view symbol, std::string_view interval,
                                       std::int64_t start_ms, std::int64_t end_ms);
// Five-minute points, 500 a page, of a statistic by its short kind: "oi" open interest, "glsr" global
// long/short accounts, "ttar" top traders' accounts, "ttpr" top traders' positions, any other the taker
// buy/sell ratio.
std::string binance_futures_data_url(std::string_view kind, std::string_view symbol, std::int64_t start_ms,
                                     std::int64_t end_ms);
// Up to 1000 funding settlements.
std::string binance_funding_history_url(std::string_view symbol, std::int64_t start_ms, std::int64_t end_ms);
// One-minute index-price klines for the kind "index" (keyed by pair), mark-price klines for any other.
std::string binance_price_klines_url(std::string_view kind, std::string_view symbol, std::int64_t start_ms,
                                     std::int64_t end_ms);

}  // namespace kestrune::adapters
