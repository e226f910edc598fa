/*
 * Passes items from all sources through one gate, where the set of seen identifiers decides which
 * are stored and sent out. The start-up pass fills that set from the store, so it has to finish
 * before a source publishes. Both sides meet in the item's JSON form: the keys "src", "src_name",
 * "ts" and "id" written by publishing are the ones the start-up pass reads back, so renaming one
 * affects the rows already stored.
 */
#include "news/news_publish.hpp"

#include <array>
#include <ranges>

#include <boost/json/parse.hpp>

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "news/news_state.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::news {
namespace {

// Source names the Tree service gives items that are no news of their own.
constexpr std::array<std::string_view, 3> dropped_tree_names{"Tree of Alpha", "Tree \u00b7 Blogs",
                                                             "Tree \u00b7 Twitter"};

std::optional<boost::json::object> stored_object(const std::string& data) {
  boost::system::error_code error;
  auto value = boost::json::parse(data, error);
  if (error || !value.is_object()) {
    return std::nullopt;
  }
  return std::move(value.get_object());
}

// The view points into the object's own string, so the object has to outlive it.
std::optional<std::string_view> text_member(const boost::json::object& object, std::string_view key) {
  const auto* member = object.if_contains(key);
  if (member == nullptr || !member->is_string()) {
    return std::nullopt;
  }
  return std::string_view(member->get_string());
}

bool is_dropped_tree_row(const boost::json::object& row) {
  const auto src = text_member(row, "src");
  const auto name = text_member(row, "src_name");
  // A missing "src" is an empty optional, which never equals "tree", so such a row is kept. Names
  // have to match in full.
  return src == "tree" && name && std::ranges::find(dropped_tree_names, *name) != dropped_tree_names.end();
}

}  // namespace

void publish_news_item(feeds::FeedHub& hub, NewsState& news, NewsItem item, const CoinMap& coins,
                       std::span<const std::string> coin_hints) {
  // The title is tested first, so an untitled item leaves its identifier unmarked and a later copy
  // with a title can still go out.
  if (item.title.empty() || !news.mark_seen(item.id)) {
    return;
  }
  if (item.coins.empty()) {
    // The line break keeps the last word of the title apart from the first word of the body.
    item.coins = extract_news_coins(item.title + "\n" + item.body, coin_hints, coins);
  }
  auto value = item.to_value();
  const auto sym = item.coins.empty() ? std::string() : item.coins.front();
  // The row's text is written before the value is moved into the event; the other order would
  // store an emptied object. The first coin found becomes the row's symbol, or "" without coins.
  hub.market_store().insert_feed(item.ts, std::string(news_kind), sym, types::write_json(value));
  feeds::publish_feed_event(hub, news_kind, std::move(value));
}

void seed_seen_ids(feeds::FeedHub& hub, NewsState& news) {
  auto& store = hub.market_store();
  const auto since = hub.clock().now_ms() - seed_window_ms;
  // Starts from time 0 because dropped sources are deleted at any age, while only those inside the
  // window are worth marking.
  for (const auto& [row_id, data] : store.feed_rows_since(std::string(news_kind), 0)) {
    const auto row = stored_object(data);
    if (!row || !is_dropped_tree_row(*row)) {
      continue;
    }
    const auto* ts = row->if_contains("ts");
    const auto id = text_member(*row, "id");
    if (id && ts && ts->is_int64() && ts->get_int64() >= since) {
      // Without this mark, a source that still lists the item would have it published again as new
      // once its row is gone.
      news.mark_seen(std::string(*id));
    }
    store.delete_feed_row(row_id);
  }
  // The newest rows come first; marking them last keeps them longest, so a poll that lists them again after
  // a restart finds them seen even when the window holds more than the set keeps.
  const auto recent = store.recent_feed(std::string(news_kind), since, seed_rows);
  for (const auto& data : std::views::reverse(recent)) {
    const auto row = stored_object(data);
    if (const auto id = row ? text_member(*row, "id") : std::nullopt) {
      news.mark_seen(std::string(*id));
    }
  }
}

}  // namespace kestrune::news
