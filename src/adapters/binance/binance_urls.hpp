// The addresses of Binance's open interest of now, depth snapshot and aggregate trades. Every text value is
// percent-encoded.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::adapters {

// The USD-M symbol's open interest of now.
std::string binance_open_interest_url(std::string_view symbol);
// The futures depth snapshot of 1000 levels a side.
std::string binance_depth_snapshot_url(std::string_view symbol);
// "{host}{aggTrades path}?symbol={}&{paging}&limit=1000"; paging is built from numbers only.
std::string binance_agg_trades_url(bool spot, std::string_view symbol, std::string_view paging);

}  // namespace kestrune::adapters
