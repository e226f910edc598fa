// The bodies of the unlock calendar's commands. Both start the market feed and the unlock feed on first use.
#pragma once

#include <memory>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "unlocks/unlocks.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::unlocks {

boost::json::object feeds_unlocks(feeds::FeedHub& hub);
boost::json::array feeds_unlock_coins(feeds::FeedHub& hub);

}  // namespace kestrune::unlocks
