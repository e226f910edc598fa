// The chart's candles and the loading of older tick history: both wait on the venues, so they run in the
// foreground lane, and both log slow calls.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "types/steady_clock.hpp"

namespace kestrune::hub {
class HistoryReads;
}

namespace kestrune::commands {

// The steady clock is the program's and outlives every call.
using HistoryAnswer = std::expected<boost::json::value, std::string>;

// The hub's candles of the symbol at tf_min minutes; `before`, when given, ends the page there.
boost::asio::awaitable<HistoryAnswer> candles(std::shared_ptr<hub::HistoryReads> reads,
                                              const types::SteadyClock& steady, std::string symbol,
                                              std::int64_t tf_min, std::optional<std::int64_t> before);
// The next slice of the symbol's tick history below what is loaded of [from, to].
boost::asio::awaitable<HistoryAnswer> load_history(std::shared_ptr<hub::HistoryReads> reads,
                                                   const types::SteadyClock& steady, std::string symbol,
                                                   std::int64_t from, std::int64_t to);

}  // namespace kestrune::commands
