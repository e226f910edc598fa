/*
 * Checks the arguments of the tool-job commands, passes them to the registry and shapes the
 * answers as JSON or an error text. The start commands return once the registry has launched the
 * job, so a caller follows it by its id through tool_job_get. That reader is the one coroutine
 * here: it sleeps on the job's change notifier, not in a polling loop. Nothing is kept between
 * calls; the state lives in the registry and its jobs.
 */
#include "tools/job_commands.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "net/runtime/select.hpp"
#include "types/white_space.hpp"

namespace kestrune::tools {
namespace {

// Folds only ASCII capitals, so no locale is involved. A text no longer than the quote is refused,
// which keeps a bare "USDT" as a ticker instead of emptying it.
bool ends_with_usdt(std::string_view text) {
  constexpr std::string_view quote = "usdt";
  if (text.size() <= quote.size()) {
    return false;
  }
  const auto tail = text.substr(text.size() - quote.size());
  return std::ranges::equal(tail, quote, [](char left, char right) {
    return (left >= 'A' && left <= 'Z' ? static_cast<char>(left + ('a' - 'A')) : left) == right;
  });
}

}  // namespace

std::string normalize_ticker(std::string_view ticker) {
  auto trimmed = types::trim_white_space(ticker);
  // One suffix goes at most: " BTCUSDT " gives "BTC", "USDTUSDT" gives "USDT".
  if (ends_with_usdt(trimmed)) {
    trimmed.remove_suffix(4);
  }
  return std::string(trimmed);
}

net::Duration job_wait_time(std::optional<double> wait_s) {
  // The finite check comes before the clamp, which would let a NaN through into the duration cast.
  // An infinite wait therefore becomes 0, not 60.
  const double seconds = wait_s && std::isfinite(*wait_s) ? std::clamp(*wait_s, 0.0, max_job_wait_s) : 0.0;
  return std::chrono::duration_cast<net::Duration>(std::chrono::duration<double>(seconds));
}

std::expected<boost::json::value, std::string> tool_scan_start(std::optional<std::vector<std::string>> modes,
                                                               std::optional<double> min_volume,
                                                               std::shared_ptr<Jobs> jobs) {
  auto request = parse_scan_request(modes, min_volume);
  if (!request) {
    return std::unexpected(std::move(request.error()));
  }
  const auto started = jobs->start_scan(std::move(*request));
  return boost::json::object{{"job_id", started.id}, {"already_running", started.already_running}};
}

std::expected<boost::json::value, std::string> tool_analysis_start(std::vector<std::string> tickers,
                                                                   std::shared_ptr<Jobs> jobs) {
  std::vector<std::string> kept;
  for (const auto& ticker : tickers) {
    if (auto normal = normalize_ticker(ticker); !normal.empty()) {
      kept.push_back(std::move(normal));
    }
  }
  if (kept.empty()) {
    return std::unexpected(std::string("give at least one ticker"));
  }
  // Counted after blank entries are dropped, while duplicates still count each time.
  if (kept.size() > max_analysis_tickers) {
    return std::unexpected(fmt::format("at most {} tickers per analysis", max_analysis_tickers));
  }
  return boost::json::object{{"job_id", jobs->start_analysis(std::move(kept))}};
}

boost::asio::awaitable<std::expected<boost::json::value, std::string>> tool_job_get(
    std::string job_id, std::optional<double> wait_s, std::optional<std::uint64_t> since, std::shared_ptr<Jobs> jobs) {
  const auto wait_time = job_wait_time(wait_s);
  const auto job = jobs->get(job_id);
  if (!job) {
    co_return std::unexpected(fmt::format("no job '{}' (finished jobs are kept for 30 minutes)", job_id));
  }
  // Subscribed before the version is read, so a change in between still wakes the wait.
  auto changes = job->subscribe();
  // A `since` that already differs, say 3 against version 5, skips the loop and is answered at
  // once.
  const auto seen = since.value_or(job->version());
  const auto executor = co_await boost::asio::this_coro::executor;
  const auto deadline = net::now(executor) + wait_time;
  while (job->version() == seen && !job_has_ended(job->state())) {
    const auto woke = co_await net::select(net::on_changed(changes), net::on_deadline(deadline, executor));
    // Index 1 is the deadline. It was fixed before the loop, so wakes do not extend it, and
    // running out still answers with the status.
    if (woke.index() == 1) {
      break;
    }
  }
  co_return job->status_json();
}

std::expected<boost::json::value, std::string> tool_job_cancel(std::string job_id, std::shared_ptr<Jobs> jobs) {
  if (!jobs->cancel(job_id)) {
    return std::unexpected(fmt::format("no job '{}'", job_id));
  }
  // The cancel gives back only a state, so the job is looked up again; that lookup prunes and may
  // no longer find it.
  const auto job = jobs->get(job_id);
  if (!job) {
    return boost::json::value(nullptr);
  }
  return job->status_json();
}

}  // namespace kestrune::tools
