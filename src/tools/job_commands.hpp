// The bodies of the tool-job commands: start or join the market scan, start a coin analysis, read a job
// (waiting for its next change when asked) and cancel one. The messages reach the page as they are. The
// registry comes last, so a call that lacks its arguments says so before anything else.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "net/runtime/clock.hpp"
#include "tools/jobs.hpp"

namespace kestrune::tools {

inline constexpr std::size_t max_analysis_tickers = 200;
// The longest a reader waits for a change.
inline constexpr double max_job_wait_s = 60;

// White_Space trimmed from both ends, then a trailing "USDT" in any case dropped from a text longer than 4
// bytes; the rest keeps its case.
std::string normalize_ticker(std::string_view ticker);
// The wait in seconds kept to 0…60, fractions kept; absent or not finite is 0.
net::Duration job_wait_time(std::optional<double> wait_s);

// {"already_running", "job_id"}; the request's own message when the modes or the volume do not parse.
std::expected<boost::json::value, std::string> tool_scan_start(std::optional<std::vector<std::string>> modes,
                                                               std::optional<double> min_volume,
                                                               std::shared_ptr<Jobs> jobs);
// {"job_id"}; "give at least one ticker" when none is left after normalising, "at most 200 tickers per
// analysis" past the limit.
std::expected<boost::json::value, std::string> tool_analysis_start(std::vector<std::string> tickers,
                                                                   std::shared_ptr<Jobs> jobs);
// The job's status once its version differs from `since` (its version now when absent), it has ended, or the
// wait has passed. Holds no lock while it waits. Any strand.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> tool_job_get(
    std::string job_id, std::optional<double> wait_s, std::optional<std::uint64_t> since, std::shared_ptr<Jobs> jobs);
// The status after the request, or null when the job was forgotten meanwhile.
std::expected<boost::json::value, std::string> tool_job_cancel(std::string job_id, std::shared_ptr<Jobs> jobs);

}  // namespace kestrune::tools
