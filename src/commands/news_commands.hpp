// The news settings commands as the command table runs them: the bodies on the hub.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/json/value.hpp>

namespace kestrune::hub {
class Hub;
}

namespace kestrune::commands {

boost::json::value feeds_news_get(std::shared_ptr<hub::Hub> h);
std::expected<boost::json::value, std::string> feeds_news_set(std::shared_ptr<hub::Hub> h, boost::json::value cfg);

}  // namespace kestrune::commands
