// The chart's order-book panel through the command table: the poll's arguments by key, then the order book's
// own poll on the hub.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

namespace kestrune::book {
class BookHub;
}

namespace kestrune::commands {

// The reply of book::book_poll, or "{symbol}: no tick size".
std::expected<boost::json::value, std::string> book_poll(std::shared_ptr<book::BookHub> h, std::string symbol,
                                                         std::int64_t bucket_ticks, double range_pct,
                                                         std::int64_t since, std::uint64_t live_levels,
                                                         std::optional<std::int64_t> live_bucket);

}  // namespace kestrune::commands
