/*
 * Passes the page's alert requests on to alerts::Alerts; only saving involves more than one step.
 * A save is checked, then stored, then its symbol is handed to the watchlist.
 */
#include "commands/alert_commands.hpp"

#include "alerts/alerts.hpp"
#include "hub/hub_faces.hpp"

namespace kestrune::commands {

std::vector<alerts::AlertDef> alerts_list(const alerts::Alerts& alerts) { return alerts.list(); }

boost::asio::awaitable<std::expected<void, std::string>> alert_save(std::shared_ptr<alerts::Alerts> user_alerts,
                                                                    std::shared_ptr<hub::Watchlist> watch,
                                                                    alerts::AlertDef alert) {
  // A refused alert leaves both the stored alerts and the watchlist as they were.
  if (auto refused = alerts::check_savable(alert); !refused) {
    co_return refused;
  }
  // Copied before the alert is moved into save, since the symbol is still needed afterwards.
  auto symbol = alert.symbol;
  user_alerts->save(std::move(alert));
  auto added = co_await watch->add_symbol(std::move(symbol));
  if (!added) {
    co_return std::unexpected(std::move(added.error()));
  }
  co_return std::expected<void, std::string>{};
}

void alert_delete(alerts::Alerts& alerts, std::string id) { alerts.remove(id); }

std::vector<boost::json::value> alert_log(const alerts::Alerts& alerts) { return alerts.log(); }

void alert_clear_log(alerts::Alerts& alerts) { alerts.clear_log(); }

}  // namespace kestrune::commands
