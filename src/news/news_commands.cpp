/*
 * Answers the commands that show and replace the news settings. Both end in reply, which joins the
 * settings in force with each source's status. A save runs in a fixed order: read what was sent,
 * restore a masked key from the stored settings, store the result, and only then hand it to the
 * feed.
 */
#include "news/news_commands.hpp"

#include "feeds/feed_hub.hpp"
#include "news/news_feed.hpp"
#include "news/news_state.hpp"
#include "readers/news_text.hpp"
#include "store/store.hpp"
#include "types/key_mask.hpp"
#include "types/white_space.hpp"

namespace kestrune::news {
namespace {

boost::json::object reply(const NewsState& news) {
  const auto cfg = news.cfg();
  auto out = cfg.to_value();
  out["tree_key"] = types::mask_key(cfg.tree_key);
  boost::json::object status;
  for (const auto& [source, entry] : news.status()) {
    status[source] = boost::json::object{{"note", entry.note}, {"ok", entry.ok}};
  }
  out["status"] = std::move(status);
  return out;
}

}  // namespace

NewsCfg tidy_news_cfg(NewsCfg sent, const NewsCfg& current) {
  std::erase_if(sent.telegram, [](const TgChannel& channel) { return types::trim_white_space(channel.name).empty(); });
  const auto key = types::trim_white_space(sent.tree_key);
  // An empty key is left as sent, so clearing the field removes the stored key; any text other
  // than the mask counts as a new key.
  if (!key.empty() && key == types::mask_key(current.tree_key)) {
    sent.tree_key = current.tree_key;
  }
  return sent;
}

boost::json::object feeds_news_get(feeds::FeedHub& hub) { return reply(*news_feed(hub)); }

std::expected<boost::json::object, std::string> feeds_news_set(feeds::FeedHub& hub, const boost::json::value& cfg) {
  auto sent = NewsCfg::from_value(cfg);
  if (!sent) {
    return std::unexpected(std::move(sent.error()));
  }
  // The key a mask stands for is the one in force, read before this save can start the feed.
  const auto stored = hub.market_store().kv_get(std::string(news_cfg_key));
  // With nothing stored, or an unreadable record, the defaults stand in, whose key is empty.
  const auto current = stored ? NewsCfg::read_json(*stored).value_or(NewsCfg{}) : NewsCfg{};
  auto tidy = tidy_news_cfg(std::move(*sent), current);
  // Stored before it is applied: if the write fails, the error returns before set_cfg is reached.
  if (auto stored = hub.market_store().kv_set(std::string(news_cfg_key), tidy.to_json()); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  const auto news = news_feed(hub);
  news->set_cfg(std::move(tidy));
  return reply(*news);
}

}  // namespace kestrune::news
