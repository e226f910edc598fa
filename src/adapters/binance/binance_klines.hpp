// The address of every Binance klines list: trade klines of either market and the futures market's mark-price,
// index-price and premium-index klines. Each feature brings its own query values; the parameters always go out
// in Binance's documented order.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace kestrune::adapters
