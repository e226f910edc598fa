// The remote dispatcher: the closed list of commands a browser may run, each reaching the same row of the
// command table as the window, with the remote road's argument texts and a reply value whose objects list
// their members in ascending byte order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "dispatch/dispatcher.hpp"
#include "types/shared_text.hpp"

namespace kestrune::remote {

using Outcome = std::expected<boost::json::value, std::string>;
// A row's answer: an outcome, or the text of a row that answers in slices, whose objects already list their members
// in ascending byte order, so it is sent as it is instead of being read and written again.
using RemoteReply = std::variant<Outcome, types::SharedText>;

// Exact, case-sensitive. The data wipe, updates, remote-access settings, web links and the other
// desktop-only commands are not among them.
bool offered_remotely(std::string_view name);

// "unknown command '{}'" for a name outside the list or without a row in this build; otherwise the row's
// answer. The commands' table and context outlive the await.
boost::asio::awaitable<RemoteReply> remote_dispatch(const dispatch::Dispatcher& commands, std::string name,
                                                boost::json::value args);

}  // namespace kestrune::remote
