// The bodies of the on-chain settings commands: the settings in force with each task's status and the number
// of built-in labels per chain, and their replacement. The API keys go out masked, and a masked key sent back
// keeps the stored one, so the page never holds a key it did not type.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "onchain/onchain_cfg.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::onchain {

// The settings to store from those sent: keys trimmed (a key equal to the current one's mask keeps it),
// labels trimmed, EVM addresses in lower case, Solana ones as typed, blank labels and other addresses dropped.
OnchainCfg tidy_settings(OnchainCfg sent, const OnchainCfg& current);

// Starts the on-chain feed on first use.
boost::json::object feeds_onchain_get(feeds::FeedHub& hub);
// Stores the settings under "feeds_onchain", puts them in force, raises settings_rev and answers as the get;
// an unreadable record changes nothing and answers the reader's message.
std::expected<boost::json::object, std::string> feeds_onchain_set(feeds::FeedHub& hub, const boost::json::value& cfg);

}  // namespace kestrune::onchain
