// The reader of public Telegram channels: a sweep over the channel list of the settings every 20 s, one page
// every 1.5 s (a minute more after Telegram's 429), each channel's status under "tg:" and its bare name.
#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace kestrune::feeds {
class FeedHub;
class MarketFeed;
}  // namespace kestrune::feeds

namespace kestrune::news {

class NewsState;

inline constexpr std::chrono::milliseconds telegram_channel_pause{1500};
inline constexpr std::chrono::seconds telegram_too_many_pause{60};
inline constexpr std::chrono::seconds telegram_sweep_pause{20};
inline constexpr std::string_view no_posts_note = "no public posts (private channel or wrong name?)";

// Runs forever on the hub's runtime; the hub, which stops it, outlives it. Ends at once, logging "http client",
// when the shared client cannot be built.
boost::asio::awaitable<void> telegram_reader(feeds::FeedHub& hub, std::shared_ptr<feeds::MarketFeed> market,
                                             std::shared_ptr<NewsState> news);

}  // namespace kestrune::news
