// Several tool-job requests sent together and awaited together, inside the calling task.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "tools/cached_fetcher.hpp"

namespace kestrune::tools {

// The answer of each URL in the order given, or why it failed. The fetcher must outlive the await.
boost::asio::awaitable<std::vector<Fetched>> fetch_all(CachedFetcher& fetcher, std::vector<std::string> urls);

// The answer alone, for a reader that needs no cause: none for a failed fetch.
std::optional<boost::json::value> answer_only(Fetched fetched);

}  // namespace kestrune::tools
