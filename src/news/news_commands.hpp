// The bodies of the news settings commands: the settings in force with each source's status, and their
// replacement. The Tree key goes out masked, and the mask sent back keeps the stored key, so the page never
// holds a key it did not type.
#pragma once

#include <expected>
#include <string>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "news/news_cfg.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::news {

// The settings to store from those sent: channels whose name is blank dropped (the others kept as typed), and
// a key equal to the current one's mask replaced by the current key.
NewsCfg tidy_news_cfg(NewsCfg sent, const NewsCfg& current);

// Starts the news feed on first use.
boost::json::object feeds_news_get(feeds::FeedHub& hub);
// Stores the settings under "feeds_news", puts them in force, raises the generation and answers as the get; an
// unreadable record changes nothing, starts nothing and answers the reader's message.
std::expected<boost::json::object, std::string> feeds_news_set(feeds::FeedHub& hub, const boost::json::value& cfg);

}  // namespace kestrune::news
