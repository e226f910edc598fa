// The remote dispatcher: the rows of the command table offered on the remote link, run with the remote road's
// argument texts and the browser's session state, and a reply value whose objects list their members in
// ascending byte order.
#pragma once

#include <expected>
#include <string>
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

// "unknown command '{}'" for a name without a row, or whose row is not offered remotely (the data wipe,
// updates, remote-access settings, web links and the other desktop-only commands); otherwise the row's
// answer. Names are exact and case-sensitive. The commands' table and context and the session's state outlive
// the await.
boost::asio::awaitable<RemoteReply> remote_dispatch(const dispatch::Dispatcher& commands,
                                                const dispatch::StateRegistry& session, std::string name,
                                                boost::json::value args);

}  // namespace kestrune::remote
