/*
 * Feeds the alert pass from the hub's symbol table, settings and market statistics, and drives it
 * from an endless coroutine. Each pass gets a fresh view that only borrows the hub, which the
 * coroutine's shared pointer keeps alive.
 */
#include "hub/alert_loop.hpp"

#include "hub/hub.hpp"
#include "net/runtime/clock.hpp"

namespace kestrune::hub {

bool HubAlertMarket::holds(const std::string& symbol) const { return hub_.symbols().symbol(symbol) != nullptr; }

bool HubAlertMarket::read_flow(const std::string& symbol,
                               const std::function<void(const aggregate::FlowState&)>& read) const {
  const auto state = hub_.symbols().symbol(symbol);
  if (!state) {
    return false;
  }
  // The callback runs with the symbol's mutex held, so a slow one holds up whoever else needs that
  // state.
  std::lock_guard lock(state->mutex);
  read(state->flow);
  return true;
}

std::int64_t HubAlertMarket::session_off_ms() const { return hub_.settings().get().session_off_ms; }

std::vector<alerts::FundingReading> HubAlertMarket::funding_with_oi(const std::string& symbol) const {
  std::vector<alerts::FundingReading> readings;
  for (const auto& joined : hub_.market_stats().funding_with_oi(symbol)) {
    readings.push_back({.rate = joined.rate, .interval_h = joined.interval_h, .oi_usd = joined.oi_usd});
  }
  return readings;
}

boost::asio::awaitable<void> alert_loop(std::shared_ptr<Hub> hub) {
  // The alerts live inside the hub, so the emitter never outlives it.
  hub->alerts().set_emitter(
      [owner = hub.get()](std::string event, boost::json::value payload) { owner->emit(std::move(event), std::move(payload)); });
  for (;;) {
    // Sleeping first puts the first pass one period after the start, and passes never overlap.
    co_await net::sleep(alert_period);
    hub->alerts().evaluate(HubAlertMarket(*hub));
  }
}

}  // namespace kestrune::hub
