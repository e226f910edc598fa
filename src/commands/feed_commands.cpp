/*
 * Forwards each overview feed command to the feeds function of the same name and returns its
 * answer unchanged. The shared pointer taken by value keeps the hub alive until the call returns.
 */
#include "commands/feed_commands.hpp"

#include "feeds/feed_commands.hpp"
#include "feeds/flush_status.hpp"
#include "hub/hub.hpp"

namespace kestrune::commands {

boost::json::array feeds_history(std::shared_ptr<hub::Hub> h, std::string kind, std::optional<std::int64_t> since,
                                 std::optional<std::int64_t> limit, std::optional<std::string> symbol,
                                 std::optional<bool> hide_contracts) {
  // No defaults are filled in here: an absent since, limit, symbol or hide_contracts reaches the
  // feeds' function still absent.
  return feeds::feeds_history(*h, kind, since, limit, symbol, hide_contracts);
}

boost::json::value feeds_board(std::shared_ptr<hub::Hub> h) { return feeds::feeds_board(*h); }

boost::json::value feeds_flush(std::shared_ptr<hub::Hub> h) { return feeds::feeds_flush(*h); }

feeds::LiveRules feeds_rules_get(std::shared_ptr<hub::Hub> h) { return feeds::feeds_rules_get(*h); }

std::expected<feeds::LiveRules, std::string> feeds_rules_set(std::shared_ptr<hub::Hub> h, boost::json::value rules) {
  return feeds::feeds_rules_set(*h, rules);
}

}  // namespace kestrune::commands
