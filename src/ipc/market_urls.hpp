// The REST addresses the market commands read: the hosts from the endpoint table, every text value of a query
// percent-encoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune::ipc {

std::string binance_tickers_url();
std::string bybit_linear_tickers_url();
std::string okx_swap_tickers_url();
std::string coingecko_markets_url(int page);
std::string binance_premium_klines_url(std::string_view symbol, std::int64_t end_ms);
// One page of 500 points of a "/futures/data/" ratio series.
std::string binance_ratio_history_url(std::string_view series, std::string_view symbol, std::string_view period,
                                      std::int64_t end_ms);

}  // namespace kestrune::ipc
