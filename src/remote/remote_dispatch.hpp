// The remote dispatcher: the closed list of commands a browser may run, each reaching the same row of the
// command table as the window, with the remote road's argument texts and a reply value whose objects list
// their members in ascending byte order.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "dispatch/dispatcher.hpp"

namespace kestrune::remote {

using Outcome = std::expected<boost::json::value, std::string>;

// Exact, case-sensitive. The data wipe, updates, remote-access settings, web links and the other
// desktop-only commands are not among them.
bool offered_remotely(std::string_view name);

// "unknown command '{}'" for a name outside the list or without a row in this build; otherwise the row's
// outcome. The commands' table and context outlive the await.
boost::asio::awaitable<Outcome> remote_dispatch(const dispatch::Dispatcher& commands, std::string name,
                                                boost::json::value args);

}  // namespace kestrune::remote
