/*
 * Forwards both settings commands to the news module; h must not be null and keeps the hub alive
 * meanwhile.
 */
#include "commands/news_commands.hpp"

#include "hub/hub.hpp"
#include "news/news_commands.hpp"

namespace kestrune::commands {

boost::json::value feeds_news_get(std::shared_ptr<hub::Hub> h) { return news::feeds_news_get(*h); }

std::expected<boost::json::value, std::string> feeds_news_set(std::shared_ptr<hub::Hub> h, boost::json::value cfg) {
  return news::feeds_news_set(*h, cfg);
}

}  // namespace kestrune::commands
