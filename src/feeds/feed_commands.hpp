// The bodies of the overview feed commands: the stored history of a feed, the market board and the live alert
// rules. The market store's reads block, so the command table runs them as tasks.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include "feeds/live_rules.hpp"

namespace kestrune::feeds {

class FeedHub;

inline constexpr std::int64_t default_history_limit = 200;
inline constexpr std::int64_t max_history_limit = 1000;

// Each text parsed as JSON, in order; a text that does not parse is left out.
boost::json::array parse_feed_rows(const std::vector<std::string>& texts);

// Events of the kind from `since` on, newest first; starts the feed that owns the kind.
boost::json::array load_feed_items(FeedHub& hub, const std::string& kind, std::int64_t since, std::int64_t limit);
// Events of the kind and symbol, newest first; with hide_contracts, contract events only when high severity.
boost::json::array query_feed_history(FeedHub& hub, const std::string& kind, const std::string& symbol,
                                      std::int64_t limit, bool hide_contracts);

boost::json::array feeds_history(FeedHub& hub, const std::string& kind, std::optional<std::int64_t> since,
                                 std::optional<std::int64_t> limit, const std::optional<std::string>& symbol,
                                 std::optional<bool> hide_contracts);
// {"ts", "rows", "connected"}.
boost::json::value feeds_board(FeedHub& hub);
LiveRules feeds_rules_get(FeedHub& hub);
// Stores the rules, then starts the feed (whose start reads them) and puts them in force.
std::expected<LiveRules, std::string> feeds_rules_set(FeedHub& hub, const boost::json::value& rules);

}  // namespace kestrune::feeds
