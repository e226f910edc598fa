// Paging through one gap of klines, minutes or the exchange's own bars: Binance forward from the gap's start,
// Bitunix backward from its end. Neither trusts the peer: a page that does not move the paging on ends the
// gap with "page did not advance past {ms}" instead of asking again, and rows outside the gap never reach the
// caller, who stores or collects each page.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "bt/binance/binance_client.hpp"
#include "bt/bitunix/bitunix_client.hpp"
#include "bt/candles.hpp"

namespace kestrune::bt {

inline constexpr std::int64_t binance_kline_page = 1000;

struct KlineGap {
  std::string_view symbol;
  std::string_view interval;  // "1m" … "1d"
  std::int64_t bar_ms = minute_ms;
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// Takes one page's rows, ascending for Bitunix, never empty; its error ends the paging.
using KlinePageSink = std::function<std::expected<void, std::string>(std::span<const Candle>)>;

// The text of a page that did not move past `cursor_ms`, the start (forward) or end (backward) it was asked for.
std::string page_not_advanced(std::int64_t cursor_ms);

// Futures or spot klines from the gap's start, 1000 a page, until a short page or the gap's end. With
// `missing_ok`, an answer of 400 or 404 ends the gap as done; without, it is the client's error. An answer that
// is no list fails with "unexpected klines response: {}" ("unexpected spot klines response: {}").
boost::asio::awaitable<std::expected<void, std::string>> page_binance_klines(BinanceClient client, bool spot,
                                                                             bool missing_ok, KlineGap gap,
                                                                             KlinePageSink take);

// Bitunix klines ending at the gap's last millisecond, 200 a page, each next page ending before the earliest bar
// of the last, until a short page or one that reaches the gap's start. No list in "data": "bad kline response".
boost::asio::awaitable<std::expected<void, std::string>> page_bitunix_klines(BitunixClient client, KlineGap gap,
                                                                             KlinePageSink take);

}  // namespace kestrune::bt
