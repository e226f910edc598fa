/*
 * Hands each unlock command on to the unlocks module, lending it the hub by reference for the
 * call.
 */
#include "ipc/unlock_commands.hpp"

#include "hub/hub.hpp"
#include "unlocks/unlock_commands.hpp"

namespace kestrune::ipc {

boost::json::object feeds_unlocks(std::shared_ptr<hub::Hub> h) { return unlocks::feeds_unlocks(*h); }

boost::json::array feeds_unlock_coins(std::shared_ptr<hub::Hub> h) { return unlocks::feeds_unlock_coins(*h); }

}  // namespace kestrune::ipc
