// Brings the last 30 days of stored on-chain alerts up to the current wallet labels, once per label version:
// new labels, tiers and kinds, and the moves that turn out to stay inside one exchange removed (unless the user
// shows them). The page is told with a "feed" event of kind "onchain_relabelled" when any row changed.
#pragma once

#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "onchain/rpc_call.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::onchain {

class OnchainState;

inline constexpr std::string_view labels_version_key = "onchain_labels_ver";
inline constexpr std::string_view labels_version = "3-sol-labels";

// Ends when done; the hub must outlive it.
boost::asio::awaitable<void> relabel_stored_alerts(RpcLink link, feeds::FeedHub& hub, std::shared_ptr<OnchainState> state);

}  // namespace kestrune::onchain
