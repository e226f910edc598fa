/*
 * Answers the feed queries by starting the feed that owns the requested kind, where there is one
 * to start, and then reading stored rows from the market store. feeds_history chooses the query: a
 * non-empty symbol goes to the per-symbol one, which takes no since, and the rest goes to the
 * per-kind one. The board and the rules work on the running market feed, which live starts on
 * first use.
 */
#include "feeds/feed_commands.hpp"

#include <algorithm>

#include <boost/json/parse.hpp>

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "store/store.hpp"

namespace kestrune::feeds {
namespace {

// A contract event is hidden unless its severity is high.
const store::FeedFilter contract_filter{.exclude = R"("kind":"contract")", .unless = R"("severity":"high")"};

// Out-of-range limits are bent, not refused: 0 or -5 reads 1 row, 5000 reads 1000.
std::int64_t clamp_limit(std::int64_t limit) { return std::clamp<std::int64_t>(limit, 1, max_history_limit); }

// A cell's start is handed the running market feed, so live runs first; the returned state is not
// needed here.
void start_cell(FeedHub& hub, FeedCell cell) { hub.feeds().cell(hub, cell, hub.feeds().live(hub)); }

}  // namespace

boost::json::array parse_feed_rows(const std::vector<std::string>& texts) {
  boost::json::array rows;
  rows.reserve(texts.size());
  for (const auto& text : texts) {
    // The error_code overload reports bad text without throwing, so one unreadable row cannot fail
    // the whole answer.
    boost::system::error_code error;
    auto value = boost::json::parse(text, error);
    if (!error) {
      rows.push_back(std::move(value));
    }
  }
  return rows;
}

boost::json::array load_feed_items(FeedHub& hub, const std::string& kind, std::int64_t since, std::int64_t limit) {
  if (kind == "live") {
    hub.feeds().live(hub);
  } else if (kind == "news") {
    start_cell(hub, FeedCell::news);
  } else if (kind == "flush") {
    start_cell(hub, FeedCell::flush);
  } else if (kind == "onchain") {
    start_cell(hub, FeedCell::onchain);
  }
  return parse_feed_rows(hub.market_store().recent_feed(kind, since, clamp_limit(limit)));
}

boost::json::array query_feed_history(FeedHub& hub, const std::string& kind, const std::string& symbol,
                                      std::int64_t limit, bool hide_contracts) {
  if (kind == "onchain") {
    start_cell(hub, FeedCell::onchain);
  }
  return parse_feed_rows(hub.market_store().feed_for_symbol(
      kind, symbol, hide_contracts ? std::optional(contract_filter) : std::nullopt, clamp_limit(limit)));
}

boost::json::array feeds_history(FeedHub& hub, const std::string& kind, std::optional<std::int64_t> since,
                                 std::optional<std::int64_t> limit, const std::optional<std::string>& symbol,
                                 std::optional<bool> hide_contracts) {
  const auto count = limit.value_or(default_history_limit);
  if (symbol && !symbol->empty()) {
    return query_feed_history(hub, kind, *symbol, count, hide_contracts.value_or(false));
  }
  return load_feed_items(hub, kind, since.value_or(0), count);
}

boost::json::value feeds_board(FeedHub& hub) {
  const auto feed = hub.feeds().live(hub);
  auto board = feed->with_board([&](const MarketBoard& held) { return build_market_board(held, hub.clock().now_ms()); });
  board["connected"] = feed->connected.load();
  return board;
}

LiveRules feeds_rules_get(FeedHub& hub) { return hub.feeds().live(hub)->rules(); }

std::expected<LiveRules, std::string> feeds_rules_set(FeedHub& hub, const boost::json::value& rules) {
  auto parsed = LiveRules::from_value(rules);
  if (!parsed) {
    return std::unexpected(std::move(parsed.error()));
  }
  // Storing comes first: a failed write returns before the rules in force are touched.
  if (auto stored = hub.market_store().kv_set(std::string(live_rules_key), parsed->to_json()); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // A feed started by this call has already read the new rules from the store; one that was
  // running gets them only through set_rules.
  hub.feeds().live(hub)->set_rules(*parsed);
  return *parsed;
}

}  // namespace kestrune::feeds
