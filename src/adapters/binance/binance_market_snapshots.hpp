// The addresses of Binance's snapshot documents: the 24-hour tickers of either market, the USD-M premium index
// (mark, index and funding) and the exchange information. Each is of one symbol, or of every symbol when the
// symbol is empty.
#pragma once

#include <string>
#include <string_view>

namespace kestrune::adapters {

std::string binance_ticker_24h_url(bool spot, std::string_view symbol = {});
std::string binance_premium_index_url(std::string_view symbol = {});
std::string binance_exchange_info_url(bool spot = false, std::string_view symbol = {});

}  // namespace kestrune::adapters
