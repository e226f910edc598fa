// The features built on the market hub, wired into its feeds' state: news, on-chain, token unlocks and the
// unlock documents' finder, each a cell that starts on its first use.
#pragma once

#include <filesystem>
#include <functional>

namespace kestrune::feeds {
class FeedState;
}

namespace kestrune::app {

// What the hub runs before its tasks start (HubOptions::install_feeds); the finder works in the data folder's
// work folder.
std::function<void(feeds::FeedState&)> feed_installs(std::filesystem::path data_dir);

}  // namespace kestrune::app
