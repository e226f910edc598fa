#include "app/hub_states.hpp"

#include <string>

#include "hub/hub.hpp"
#include "hub/view_session.hpp"

namespace kestrune::app {

void manage_hub(dispatch::StateRegistry& states, const std::shared_ptr<hub::Hub>& hub) {
  states.manage(hub);
  states.manage(std::shared_ptr<hub::SymbolRegistry>(hub, hub ? &hub->symbols() : nullptr));
  states.manage(std::shared_ptr<hub::ChartCaches>(hub, hub ? &hub->charts() : nullptr));
  states.manage(std::shared_ptr<book::BookHub>(hub, hub.get()));
  states.manage(std::shared_ptr<feeds::FeedHub>(hub, hub.get()));
  states.manage(std::shared_ptr<adapters::RestSource>(hub, hub ? &hub->rest() : nullptr));
  states.manage(std::shared_ptr<hub::SettingsCell>(hub, hub ? &hub->settings() : nullptr));
  states.manage(std::shared_ptr<store::Store>(hub, hub ? hub->store().get() : nullptr));
  states.manage(std::shared_ptr<limits::Limiter>(hub, hub ? hub->limiter().get() : nullptr));
  states.manage(std::shared_ptr<alerts::Alerts>(hub, hub ? &hub->alerts() : nullptr));
  states.manage(std::shared_ptr<types::TradfiCache>(hub, hub ? &hub->tradfi_classes() : nullptr));
  states.manage(hub ? std::make_shared<hub::ViewSession>(hub, std::string(hub::desktop_client))
                    : std::shared_ptr<hub::ViewSession>());
}

}  // namespace kestrune::app
