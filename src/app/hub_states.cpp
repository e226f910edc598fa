/*
 * Registers the market hub with the command states, first whole and then part by part, so that a
 * body can take just what it uses. Except for the statistics bundle and the view session, the
 * parts are aliasing pointers: each points at the hub or into it, yet shares ownership of the hub
 * itself, so a part in use keeps the whole hub alive.
 */
#include "app/hub_states.hpp"

#include <string>

#include "hub/hub.hpp"
#include "hub/view_session.hpp"
#include "stats/stats_parts.hpp"
#include "types/tradfi.hpp"

namespace kestrune::app {

std::shared_ptr<stats::StatsParts> stats_parts(const std::shared_ptr<hub::Hub>& hub) {
  return std::make_shared<stats::StatsParts>(stats::StatsParts{
      .venues = std::shared_ptr<pollers::PollerHub>(hub, hub.get()),
      .limiter = hub->limiter(),
      .readings = std::shared_ptr<const hub::MarketStats>(hub, &hub->market_stats()),
      .replies = std::shared_ptr<hub::JsonCache>(hub, &hub->stats_cache()),
      .classes = std::shared_ptr<types::TradfiCache>(hub, &hub->tradfi_classes()),
      .clock = std::shared_ptr<const types::Clock>(hub, &hub->clock()),
  });
}

void manage_hub(dispatch::StateRegistry& states, const std::shared_ptr<hub::Hub>& hub) {
  states.manage(hub);
  states.manage(std::shared_ptr<hub::SymbolRegistry>(hub, hub ? &hub->symbols() : nullptr));
  states.manage(std::shared_ptr<hub::ChartCaches>(hub, hub ? &hub->charts() : nullptr));
  // hub.get() needs no null test, since a null pointer stays null when converted; the lines that
  // call into the hub must test it first.
  states.manage(std::shared_ptr<book::BookHub>(hub, hub.get()));
  states.manage(std::shared_ptr<feeds::FeedHub>(hub, hub.get()));
  states.manage(std::shared_ptr<hub::Watchlist>(hub, hub.get()));
  states.manage(std::shared_ptr<hub::HistoryReads>(hub, hub.get()));
  states.manage(std::shared_ptr<hub::LiveTape>(hub, hub.get()));
  states.manage(std::shared_ptr<hub::Upkeep>(hub, hub.get()));
  states.manage(std::shared_ptr<adapters::RestSource>(hub, hub ? &hub->rest() : nullptr));
  states.manage(std::shared_ptr<hub::SettingsCell>(hub, hub ? &hub->settings() : nullptr));
  // The raw pointer is taken out of the hub's own store pointer so that this one owns the hub, not
  // just the store.
  states.manage(std::shared_ptr<store::Store>(hub, hub ? hub->store().get() : nullptr));
  states.manage(std::shared_ptr<limits::Limiter>(hub, hub ? hub->limiter().get() : nullptr));
  states.manage(std::shared_ptr<alerts::Alerts>(hub, hub ? &hub->alerts() : nullptr));
  states.manage(std::shared_ptr<types::TradfiCache>(hub, hub ? &hub->tradfi_classes() : nullptr));
  states.manage(hub ? stats_parts(hub) : std::shared_ptr<stats::StatsParts>());
  states.manage(hub ? std::make_shared<hub::ViewSession>(hub, std::string(hub::desktop_client))
                    : std::shared_ptr<hub::ViewSession>());
}

}  // namespace kestrune::app
