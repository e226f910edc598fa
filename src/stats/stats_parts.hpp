// What the statistics panel reads and keeps, each part sharing the hub's ownership (app builds it from the
// hub), so a reply being gathered keeps them all alive.
#pragma once

#include <memory>
#include <string_view>

#include "hub/json_cache.hpp"
#include "hub/market_stats.hpp"
#include "limits/limiter.hpp"
#include "pollers/poller_hub.hpp"
#include "types/clock.hpp"
#include "types/tradfi.hpp"

namespace kestrune::stats {

struct StatsParts {
  static constexpr std::string_view state_name = "h";

  // The venue adapters, the REST road, the market store, and where a fetched positioning is noted.
  std::shared_ptr<pollers::PollerHub> venues;
  std::shared_ptr<limits::Limiter> limiter;
  // The latest open interest and positioning the pollers noted.
  std::shared_ptr<const hub::MarketStats> readings;
  // The replies by symbol, under the chart caches' budget.
  std::shared_ptr<hub::JsonCache> replies;
  std::shared_ptr<types::TradfiCache> classes;
  std::shared_ptr<const types::Clock> clock;
};

}  // namespace kestrune::stats
