// The unlock calendar's commands and the unlock-document finder's on the hub.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace kestrune::hub {
// A declaration is enough for passing shared pointers; code that reaches into the hub needs its
// full header.
class Hub;
}

namespace kestrune::commands {

// More than a read: waiting document results are imported into the hub first, so calling it can
// change state.
boost::json::object feeds_unlocks(std::shared_ptr<hub::Hub> h);
boost::json::array feeds_unlock_coins(std::shared_ptr<hub::Hub> h);
boost::json::value feeds_unlocks_manual_get(std::shared_ptr<hub::Hub> h);
// The list is handed on as raw JSON; an unexpected result carries the text to show.
std::expected<boost::json::value, std::string> feeds_unlocks_manual_set(std::shared_ptr<hub::Hub> h,
                                                                        boost::json::value list);
boost::json::object feeds_unlock_docs_get(std::shared_ptr<hub::Hub> h);
// The step is passed on by name without a check at this level.
std::expected<boost::json::object, std::string> feeds_unlock_docs_run(std::shared_ptr<hub::Hub> h, std::string step);
boost::json::object feeds_unlock_docs_stop(std::shared_ptr<hub::Hub> h);
std::expected<boost::json::object, std::string> feeds_unlock_docs_review(std::shared_ptr<hub::Hub> h,
                                                                         boost::json::value review);
// Nothing runs until the awaitable is awaited or spawned. It holds its own share of the hub and
// its own slug, so the caller may drop both meanwhile.
boost::asio::awaitable<std::expected<boost::json::object, std::string>> feeds_unlock_coin(std::shared_ptr<hub::Hub> h,
                                                                                         std::string slug);
boost::asio::awaitable<std::expected<boost::json::object, std::string>> feeds_unlock_market(std::shared_ptr<hub::Hub> h,
                                                                                           std::string slug);

}  // namespace kestrune::commands
