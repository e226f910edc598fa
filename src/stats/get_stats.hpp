// The statistics panel's command: one symbol's catalogue of metrics with the stress score and the notes, each
// reply kept 20 s per symbol in the hub so that a panel that refreshes often repeats no request.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "stats/stats_parts.hpp"

namespace kestrune::stats {

inline constexpr std::int64_t stats_reply_max_age_ms = 20000;

// The reply of a checked symbol, in the caller's lane; never fails (a failing source leaves its metrics null).
boost::asio::awaitable<boost::json::value> get_stats(std::shared_ptr<StatsParts> parts, std::string symbol);

// The command body: "invalid symbol" unless the symbol is 1 to 32 of A-Z and 0-9, else get_stats in the
// foreground lane.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> get_stats_command(
    std::shared_ptr<StatsParts> parts, std::string symbol);

}  // namespace kestrune::stats
