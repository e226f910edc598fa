// The Binance series of the data panel beside the candles: futures statistics in chunks of 480 periods, daily
// klines of the perpetual or its spot pair, and 1-minute mark, index and premium closes. An answer of 400 or 404
// means no data there. The fetchers never store past [from, to) and never ask twice for a covered range: each
// finished gap is covered whole, whatever came back; a failure leaves the gap it was in uncovered.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "bt/binance/binance_client.hpp"
#include "bt/db/series.hpp"
#include "types/clock.hpp"
#include "types/symbols.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

inline constexpr std::int64_t price_kline_page = 1500;

// The rows of [from, to), ascending by time, the first of each time kept; an unknown kind fails with "unknown
// futures_data kind {}", an answer that is no list with "unexpected futures_data response", a row as
// read_futures_data_rows says. Nothing is stored.
boost::asio::awaitable<std::expected<std::vector<db::FuturesDataRow>, std::string>> fetch_futures_data(
    BinanceClient client, std::string symbol, std::string kind, std::int64_t from, std::int64_t to);

// The perpetual's ("binance_1d", key "d_fut") or spot pair's ("spot_1d", "d_spot") days of [from floored to its
// day, the earlier of to and today's start), 1000 a page.
boost::asio::awaitable<std::expected<void, std::string>> ensure_daily_candles(
    db::LockedConnection& db, BinanceClient client, types::SpotPair symbols, bool spot, std::int64_t from,
    std::int64_t to, const types::Clock& clock = types::system_clock());

// The closes of kind "premium", "index" (asked by pair) or any other kind (mark prices), stored under that kind
// with the key "px_{kind}", over [from, the earlier of to and the running minute's start), 1500 a page. An
// answer that is no list fails with "unexpected price klines response", a row as read_price_row says.
boost::asio::awaitable<std::expected<void, std::string>> ensure_price_1m(
    db::LockedConnection& db, BinanceClient client, std::string symbol, std::string kind, std::int64_t from,
    std::int64_t to, const types::Clock& clock = types::system_clock());

}  // namespace kestrune::bt
