// The footprint chart's commands: bars of a range, the footprint signals of a range and those of the bar in
// progress. Each checks its symbol first; the two range readers log slow calls.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "aggregate/footprint_rows.hpp"
#include "aggregate/signal_config.hpp"
#include "aggregate/signal_queries.hpp"
#include "types/steady_clock.hpp"

namespace kestrune::hub {
class ChartCaches;
class SymbolRegistry;
}  // namespace kestrune::hub

namespace kestrune::commands {

// {"bars", "tick", "buffer_start"}.
std::expected<aggregate::FootprintAnswer, std::string> footprint(std::shared_ptr<hub::SymbolRegistry> symbols,
                                                                std::shared_ptr<hub::ChartCaches> charts,
                                                                const types::SteadyClock& steady, std::string symbol,
                                                                std::int64_t tf_min, std::int64_t from, std::int64_t to,
                                                                std::int64_t group, std::uint32_t mask);
// cfg absent: the default thresholds.
std::expected<aggregate::SignalRangeAnswer, std::string> footprint_signals(
    std::shared_ptr<hub::SymbolRegistry> symbols, std::shared_ptr<hub::ChartCaches> charts,
    const types::SteadyClock& steady, std::string symbol, std::int64_t tf_min, std::int64_t from, std::int64_t to,
    std::int64_t group, std::uint32_t mask, std::optional<aggregate::SignalConfig> cfg);
std::expected<aggregate::SignalLiveAnswer, std::string> footprint_signals_live(
    std::shared_ptr<hub::SymbolRegistry> symbols, std::shared_ptr<hub::ChartCaches> charts, std::string symbol,
    std::int64_t tf_min, std::int64_t group, std::uint32_t mask, std::optional<aggregate::SignalConfig> cfg);

}  // namespace kestrune::commands
