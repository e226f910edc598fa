// The exchange's own bars of a timeframe above the minute, downloaded where the coverage key "tf:{ms}:{source}"
// lacks them. A gap's bars are collected over all its pages and stored in one go with its coverage, so a
// failed download leaves nothing of its gap behind.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "bt/ingest/candle_clients.hpp"
#include "types/clock.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

// The interval both exchanges name a bar of 5m, 15m, 1h, 4h or 1d by; none for any other length.
std::optional<std::string_view> native_interval(std::int64_t bar_ms);

// The whole bars of [from floored to its bar, min(to, the running bar's start)) from "binance" (forward; a 400
// or 404 ends the gap with what came) or "bitunix" (backward); another source fails with "no native candles for
// source {}" once a gap is to be filled. The bars are stored with origin 1.
boost::asio::awaitable<std::expected<void, std::string>> ingest_native_candles(
    db::LockedConnection& db, CandleClients clients, std::string symbol, std::string source, std::int64_t from,
    std::int64_t to, std::int64_t bar_ms, const types::Clock& clock = types::system_clock());

}  // namespace kestrune::bt
