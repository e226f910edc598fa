// The coin analysis, the body of an analysis job: each ticker in order becomes one result item, its coin's
// analysis or, for a malformed ticker or a coin no venue lists, a rejection that names it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include "tools/cached_fetcher.hpp"
#include "tools/job.hpp"

namespace kestrune::tools {

// A ticker is 1 to 32 ASCII letters and digits once White_Space is trimmed from its ends.
inline constexpr std::size_t max_ticker_bytes = 32;
bool valid_ticker(std::string_view ticker);

// The item's error for a coin no venue lists.
inline constexpr std::string_view unlisted_text = "not found on any venue";

// {"error": message, "ticker": the ticker upper-cased}.
boost::json::object ticker_error_json(std::string_view ticker, std::string_view message);

// False once every ticker has its item (an analysis has no list to fail to load). Runs in the caller's lane.
boost::asio::awaitable<bool> run_analysis(std::vector<std::string> tickers, std::shared_ptr<Job> job,
                                          std::shared_ptr<CachedFetcher> fetcher);

}  // namespace kestrune::tools
