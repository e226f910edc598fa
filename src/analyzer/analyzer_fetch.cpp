/*
 * Carries out one request of an analyzer run as a coroutine: it waits for budget pressure to ease,
 * then makes attempts separated by cancellable pauses. analyzer_read drives the loop and passes a
 * received body to the caller's reader, so a refused body meets the same retry decision as a
 * failed request. analyzer_fetch is that loop with a JSON decoder as the reader. Cancellation is
 * polled from the run's shared flag between sleeps.
 */
#include "analyzer/analyzer_fetch.hpp"

#include <algorithm>

#include "limits/fetch.hpp"
#include "net/http_client.hpp"

namespace kestrune::analyzer {
namespace {

constexpr std::int64_t pressure_check_ms = 800;
constexpr unsigned most_retries = 12;
constexpr std::int64_t retry_step_ms = 5000;
constexpr std::int64_t longest_pause_ms = 60000;
constexpr std::int64_t cancel_check_ms = 500;

bool is_cancelled(const FetchContext& ctx) { return ctx.cancel->load(); }

// What a retry cannot change: the exchange refused the request, the guard refused the URL, the answer is over
// the cap, or the run was cancelled.
bool permanent(const std::string& error) {
  return error.starts_with("HTTP 4") || error == cancelled_text || error.find("not allowed") != std::string::npos ||
         error == net::response_too_large_text;
}

// Before the first attempt only: retries are paced inside the limiter.
boost::asio::awaitable<bool> wait_out_pressure(FetchContext& ctx) {
  // Keeps the waiting status to one event per wait instead of one every 800 ms, and resumes only a
  // wait that was shown. A cancelled wait leaves it set; status_finish clears it.
  bool published = false;
  for (;;) {
    if (is_cancelled(ctx)) {
      co_return false;
    }
    if (!ctx.limiter->binance_pressure()) {
      break;
    }
    if (!published) {
      published = true;
      ctx.run.status_waiting();
    }
    co_await ctx.limiter->time().sleep_ms(pressure_check_ms);
  }
  if (published) {
    ctx.run.status_resumed();
  }
  co_return true;
}

// False when the run was cancelled during the pause.
boost::asio::awaitable<bool> pause(FetchContext& ctx, std::int64_t pause_ms) {
  auto& time = ctx.limiter->time();
  const std::int64_t deadline = time.monotonic_ms() + pause_ms;
  while (time.monotonic_ms() < deadline) {
    if (is_cancelled(ctx)) {
      co_return false;
    }
    // Sleeps in slices of at most 500 ms so the flag is looked at in between; the last slice is
    // only what remains.
    co_await time.sleep_ms(std::min(cancel_check_ms, deadline - time.monotonic_ms()));
  }
  co_return true;
}

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> analyzer_read(std::string url, FetchContext& ctx,
                                                                      BodyReader read) {
  if (!co_await wait_out_pressure(ctx)) {
    co_return std::unexpected(std::string(cancelled_text));
  }
  for (unsigned attempts = 0;; ++attempts) {
    auto body = co_await limits::fetch::get_body(*ctx.limiter, url, limits::Lane::scan,
                                                      analyzer_max_body_bytes);
    // The reader runs only on a received body; a request error takes its place otherwise.
    auto answer = body ? read(*body) : std::expected<void, std::string>(std::unexpect, std::move(body.error()));
    if (answer || attempts == most_retries || permanent(answer.error())) {
      co_return answer;
    }
    // The first retry waits 5000 * 1 ms, the twelfth 5000 * 12 = 60000 ms, just at the cap.
    const std::int64_t pause_ms = std::min(retry_step_ms * (attempts + 1), longest_pause_ms);
    if (!co_await pause(ctx, pause_ms)) {
      co_return std::unexpected(std::string(cancelled_text));
    }
  }
}

boost::asio::awaitable<limits::JsonResult> analyzer_fetch(std::string url, FetchContext& ctx) {
  boost::json::value value;
  // The lambda may hold value by reference because this coroutine's frame stays alive while it
  // awaits the read.
  auto read = co_await analyzer_read(std::move(url), ctx, [&value](std::string_view body) -> std::expected<void, std::string> {
    auto decoded = limits::decode_json_body(body);
    if (!decoded) {
      return std::unexpected(std::move(decoded.error()));
    }
    value = std::move(*decoded);
    return {};
  });
  if (!read) {
    co_return std::unexpected(std::move(read.error()));
  }
  co_return value;
}

}  // namespace kestrune::analyzer
