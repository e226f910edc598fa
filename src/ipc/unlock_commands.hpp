// The unlock calendar's commands on the hub.
#pragma once

#include <memory>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace kestrune::hub {
class Hub;
}

namespace kestrune::ipc {

boost::json::object feeds_unlocks(std::shared_ptr<hub::Hub> h);
boost::json::array feeds_unlock_coins(std::shared_ptr<hub::Hub> h);

}  // namespace kestrune::ipc
