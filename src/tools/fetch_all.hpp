// Several tool-job requests sent together and awaited together, inside the calling task.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "tools/cached_fetcher.hpp"

namespace kestrune::tools {

// The answer of each URL in the order given; none for a failed one. The fetcher must outlive the await.
boost::asio::awaitable<std::vector<std::optional<boost::json::value>>> fetch_all(CachedFetcher& fetcher,
                                                                                 std::vector<std::string> urls);

}  // namespace kestrune::tools
