// The overview feed commands as the command table runs them: the feeds' bodies on the hub.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "feeds/live_rules.hpp"

namespace kestrune::hub {
class Hub;
}

namespace kestrune::commands {

boost::json::array feeds_history(std::shared_ptr<hub::Hub> h, std::string kind, std::optional<std::int64_t> since,
                                 std::optional<std::int64_t> limit, std::optional<std::string> symbol,
                                 std::optional<bool> hide_contracts);
boost::json::value feeds_board(std::shared_ptr<hub::Hub> h);
boost::json::value feeds_flush(std::shared_ptr<hub::Hub> h);
feeds::LiveRules feeds_rules_get(std::shared_ptr<hub::Hub> h);
std::expected<feeds::LiveRules, std::string> feeds_rules_set(std::shared_ptr<hub::Hub> h, boost::json::value rules);

}  // namespace kestrune::commands
