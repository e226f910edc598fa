// Reading the JSON a client sends the fakes: subscriptions and pings. Rare and small, so Boost.JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace kestrune::e2e {

// The parsed text; null when it is not JSON.
boost::json::value client_json(std::string_view text);

// The member's text, or empty when the value is no object or the member no string.
std::string_view member_text(const boost::json::value& value, std::string_view key);

// A client's frame on the streams that take {"op":"subscribe","args":[…]} and a bare "ping" (OKX, Bitget): the
// replies it wants at once ("pong" to a ping) and the args it subscribes, empty for anything else.
struct SubscribeArgs {
  std::vector<std::string> replies;
  boost::json::array args;
};
SubscribeArgs subscribe_args(std::string_view text);

}  // namespace kestrune::e2e
