// The bodies of the two update commands: the check that stores what it finds, and the install of the stored
// release with its progress events, after which the program restarts.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "update/pending.hpp"
#include "update/updater.hpp"

namespace kestrune::update {

inline constexpr std::string_view progress_event = "update-progress";

// Both run on the background runtime; the shell and the pending slot must outlive the await.
boost::asio::awaitable<std::expected<boost::json::object, std::string>> check_for_update(UpdateShell& shell,
                                                                                         Pending& pending);
// Answers only with an error: on success the shell restarts the program.
boost::asio::awaitable<std::expected<void, std::string>> install_update(UpdateShell& shell, Pending& pending);

}  // namespace kestrune::update
