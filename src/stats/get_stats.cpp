/*
 * Answers from the per-symbol reply cache while an entry is fresh, else gathers the inputs, builds
 * the reply and stores it for later calls. The command form checks the symbol before any of that.
 */
#include "stats/get_stats.hpp"

#include "hub/symbol_name.hpp"
#include "limits/lane.hpp"
#include "stats/stats_reply.hpp"
#include "stats/stats_parts.hpp"
#include "stats/stats_sources.hpp"

namespace kestrune::stats {

boost::asio::awaitable<boost::json::value> get_stats(std::shared_ptr<StatsParts> parts, std::string symbol) {
  if (auto cached = parts->replies->fresh(symbol, parts->clock->now_ms(), stats_reply_max_age_ms)) {
    co_return std::move(*cached);
  }
  const StatsInputs inputs = co_await gather_stats_inputs(parts, symbol);
  // Read again after the await, so that the reply's ts and its cache time mark the end of the
  // gathering, not its start.
  const std::int64_t now = parts->clock->now_ms();
  boost::json::value reply = build_stats_reply(inputs, now);
  parts->replies->store(symbol, now, reply);
  co_return reply;
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> get_stats_command(
    std::shared_ptr<StatsParts> parts, std::string symbol) {
  if (!hub::is_hub_symbol(symbol)) {
    co_return std::unexpected(std::string(hub::invalid_symbol_text));
  }
  co_return co_await limits::Lane::scope(limits::Lane::foreground, get_stats(std::move(parts), std::move(symbol)));
}

}  // namespace kestrune::stats
