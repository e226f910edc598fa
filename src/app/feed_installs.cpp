/*
 * Builds the callback that installs the news, on-chain, unlock and unlock-document feeds into the
 * feed state it is handed.
 */
#include "app/feed_installs.hpp"

#include <utility>

#include "feeds/feed_state.hpp"
#include "news/news_feed.hpp"
#include "onchain/onchain_feed.hpp"
#include "unlock_docs/docs_commands.hpp"
#include "unlock_docs/unlock_docs.hpp"
#include "unlocks/unlock_feed.hpp"

namespace kestrune::app {

std::function<void(feeds::FeedState&)> feed_installs(std::filesystem::path data_dir) {
  // The closure owns its path, so it can run after the caller's own path is gone.
  return [data_dir = std::move(data_dir)](feeds::FeedState& feeds) {
    news::install_news_feed(feeds);
    onchain::install_onchain_feed(feeds);
    unlocks::install_unlock_feed(feeds, unlock_docs::stored_doc_unlocks);
    unlock_docs::install_unlock_docs(feeds, data_dir);
  };
}

}  // namespace kestrune::app
