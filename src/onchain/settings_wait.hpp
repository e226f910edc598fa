// The watchers' pause between scans: slept in half-second slices so a settings save ends it within one slice.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "net/runtime/clock.hpp"
#include "onchain/onchain_state.hpp"

namespace kestrune::onchain {

// Waits `span` from now and answers false, or answers true as soon as the settings revision is no longer
// `revision`.
boost::asio::awaitable<bool> wait_unless_settings_change(const OnchainState& state, net::Duration span,
                                                         std::uint64_t revision);

}  // namespace kestrune::onchain
