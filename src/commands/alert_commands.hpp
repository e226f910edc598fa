// The user alerts as the page asks for them: the definitions, saving and deleting one, and the fired log.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "alerts/alert_def.hpp"

namespace kestrune::alerts {
class Alerts;
}
namespace kestrune::hub {
class Watchlist;
}

namespace kestrune::commands {

std::vector<alerts::AlertDef> alerts_list(const alerts::Alerts& alerts);
// Saves the alert, then watches its symbol; a symbol the hub cannot add answers that error, the alert saved.
boost::asio::awaitable<std::expected<void, std::string>> alert_save(std::shared_ptr<alerts::Alerts> user_alerts,
                                                                    std::shared_ptr<hub::Watchlist> watch,
                                                                    alerts::AlertDef alert);
void alert_delete(alerts::Alerts& alerts, std::string id);
// Newest first.
std::vector<boost::json::value> alert_log(const alerts::Alerts& alerts);
void alert_clear_log(alerts::Alerts& alerts);

}  // namespace kestrune::commands
