// The bodies of the unlock calendar's commands. Both start the market feed and the unlock feed on first use.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "unlocks/unlocks.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::unlocks {

boost::json::object feeds_unlocks(feeds::FeedHub& hub);
boost::json::array feeds_unlock_coins(feeds::FeedHub& hub);
boost::json::value feeds_unlocks_manual_get(feeds::FeedHub& hub);
std::expected<boost::json::value, std::string> feeds_unlocks_manual_set(feeds::FeedHub& hub,
                                                                        const boost::json::value& list);
// The hub must outlive the await.
boost::asio::awaitable<std::expected<boost::json::object, std::string>> feeds_unlock_coin(feeds::FeedHub& hub,
                                                                                         std::string slug);
boost::asio::awaitable<std::expected<boost::json::object, std::string>> feeds_unlock_market(feeds::FeedHub& hub,
                                                                                           std::string slug);

}  // namespace kestrune::unlocks
