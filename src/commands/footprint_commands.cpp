/*
 * Answers the footprint chart's queries from the trade flow of a watched symbol. Every query goes
 * through read_watched, which rejects a malformed or unwatched symbol before any chart cache is
 * used, then hands the symbol's flow and epoch to the query's own reader. The two range queries
 * reach it through timed_range_read, which adds timing; the live query calls it directly.
 */
#include "commands/footprint_commands.hpp"

#include <fmt/format.h>

#include "aggregate/footprint_rows.hpp"
#include "commands/slow_call.hpp"
#include "commands/watched_symbol.hpp"
#include "hub/chart_caches.hpp"
#include "hub/symbol_name.hpp"
#include "hub/symbol_registry.hpp"
#include "types/checked_math.hpp"
#include "types/time_units.hpp"

namespace kestrune::commands {

namespace {

using types::hour_ms;

// Runs one reader of a checked, watched symbol: symbol check, lookup, then read(flow, symbol's epoch).
template <class Read>
auto read_watched(const hub::SymbolRegistry& symbols, const std::string& symbol, Read read)
    -> decltype(read(std::declval<const aggregate::SymbolFlow&>(), std::declval<const aggregate::SymbolEpoch&>())) {
  // The name check comes first, so malformed text gets the invalid-symbol reply and is never
  // looked up. The trailing return type is what lets the two error returns and the reader's answer
  // share one function; plain auto could not deduce a single type from them.
  if (!hub::is_hub_symbol(symbol)) {
    return std::unexpected(std::string(hub::invalid_symbol_text));
  }
  auto state = watched_symbol(symbols, symbol);
  if (!state) {
    return std::unexpected(std::move(state.error()));
  }
  // `state` stays in this scope until read returns, which keeps the looked-up symbol state at hand
  // while the reader uses its flow, mutex and epoch.
  const aggregate::SymbolFlow flow{.symbol = symbol, .state = (*state)->flow, .mutex = (*state)->mutex};
  return read(flow, (*state)->epoch);
}

// Reads, then logs the call when it was slow: "{symbol} {tf}m {hours}h".
template <class Read>
auto timed_range_read(std::string_view name, const types::SteadyClock& steady, const hub::SymbolRegistry& symbols,
                      const std::string& symbol, const aggregate::FootprintRequest& request, Read read) {
  const auto started = steady.now_ms();
  auto result = read_watched(symbols, symbol, read);
  // Whole hours, rounded towards zero, so a 90-minute range is logged as 1h. The ends arrive here
  // unchecked, hence sat_sub: a plain subtraction of extreme values could overflow, which is
  // undefined for signed integers.
  const auto hours = types::sat_sub(request.to, request.from) / hour_ms;
  // Called for failed reads too, so a slow refusal is reported like a slow answer. Whether the
  // time counts as slow is left to log_slow_call.
  log_slow_call(name, fmt::format("{} {}m {}h", symbol, request.tf_min, hours), steady.now_ms() - started);
  return result;
}

}  // namespace

std::expected<aggregate::FootprintAnswer, std::string> footprint(std::shared_ptr<hub::SymbolRegistry> symbols,
                                                                std::shared_ptr<hub::ChartCaches> charts,
                                                                const types::SteadyClock& steady, std::string symbol,
                                                                std::int64_t tf_min, std::int64_t from, std::int64_t to,
                                                                std::int64_t group, std::uint32_t mask) {
  const aggregate::FootprintRequest request{.tf_min = tf_min, .from = from, .to = to, .group = group, .mask = mask};
  return timed_range_read("footprint", steady, *symbols, symbol, request,
                          [&](const aggregate::SymbolFlow& flow, const aggregate::SymbolEpoch& epoch) {
                            // The only reader here that uses the symbol's epoch; the range signals
                            // take the history epoch from the chart caches instead.
                            return aggregate::footprint_rows(flow, epoch, request, charts->result_cache(),
                                                             charts->clock());
                          });
}

std::expected<aggregate::SignalRangeAnswer, std::string> footprint_signals(
    std::shared_ptr<hub::SymbolRegistry> symbols, std::shared_ptr<hub::ChartCaches> charts,
    const types::SteadyClock& steady, std::string symbol, std::int64_t tf_min, std::int64_t from, std::int64_t to,
    std::int64_t group, std::uint32_t mask, std::optional<aggregate::SignalConfig> cfg) {
  const aggregate::FootprintRequest request{.tf_min = tf_min, .from = from, .to = to, .group = group, .mask = mask};
  // An absent cfg becomes a default-constructed SignalConfig before the read, so the reader is
  // always given a full set of thresholds.
  const auto config = cfg.value_or(aggregate::SignalConfig{});
  return timed_range_read("footprint_signals", steady, *symbols, symbol, request,
                          [&](const aggregate::SymbolFlow& flow, const aggregate::SymbolEpoch& /*epoch*/) {
                            return aggregate::footprint_signals(flow, request, config, charts->signal_cache(),
                                                                charts->history_epoch(), charts->clock());
                          });
}

std::expected<aggregate::SignalLiveAnswer, std::string> footprint_signals_live(
    std::shared_ptr<hub::SymbolRegistry> symbols, std::shared_ptr<hub::ChartCaches> charts, std::string symbol,
    std::int64_t tf_min, std::int64_t group, std::uint32_t mask, std::optional<aggregate::SignalConfig> cfg) {
  // from and to are left at the request's own defaults, as this query concerns the bar in progress
  // and has no range.
  const aggregate::FootprintRequest request{.tf_min = tf_min, .group = group, .mask = mask};
  const auto config = cfg.value_or(aggregate::SignalConfig{});
  return read_watched(*symbols, symbol, [&](const aggregate::SymbolFlow& flow, const aggregate::SymbolEpoch& /*epoch*/) {
    return aggregate::live_footprint_signals(flow, request, config, charts->live_detectors(), charts->clock());
  });
}

}  // namespace kestrune::commands
