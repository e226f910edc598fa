/*
 * Hands both settings commands to the onchain module; the pointer taken by value holds the hub and
 * must not be null.
 */
#include "commands/onchain_commands.hpp"

#include "hub/hub.hpp"
#include "onchain/onchain_commands.hpp"

namespace kestrune::commands {

boost::json::value feeds_onchain_get(std::shared_ptr<hub::Hub> h) { return onchain::feeds_onchain_get(*h); }

std::expected<boost::json::value, std::string> feeds_onchain_set(std::shared_ptr<hub::Hub> h, boost::json::value cfg) {
  return onchain::feeds_onchain_set(*h, cfg);
}

}  // namespace kestrune::commands
