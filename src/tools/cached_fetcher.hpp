// The one request road of every tool job: slowly changing Binance documents come from the shared response
// cache, identical requests in progress share one fetch, and the calling task's request counters (when it set
// any) count its lookups and network fetches.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "net/runtime/task_local.hpp"
#include "tools/response_cache.hpp"
#include "types/clock.hpp"

namespace kestrune::tools {

// Where the cache's misses go: the guarded fetch in the caller's request lane, or a test's stand-in.
class FetchSource {
public:
  virtual ~FetchSource() = default;
  // The parsed answer, or the text of a transport failure, an error status or a body that is no JSON.
  virtual boost::asio::awaitable<Fetched> get(std::string url) = 0;
  // Why the source is busy now for the calling task, or none.
  virtual boost::asio::awaitable<std::optional<std::string>> pressure() = 0;
};

struct RequestCounts {
  std::atomic<std::uint64_t> lookups{0};
  std::atomic<std::uint64_t> fetches{0};
};
// Shared by the task that set them and every task it spawns.
using RequestCounters = std::shared_ptr<RequestCounts>;

namespace detail {
inline const net::TaskLocal<RequestCounters> current_request_counters;
}  // namespace detail

// Awaits `body` with `counters` counting every lookup it makes through a CachedFetcher.
template <typename R>
boost::asio::awaitable<R> count_requests(RequestCounters counters, boost::asio::awaitable<R> body) {
  return detail::current_request_counters.scope(std::move(counters), std::move(body));
}

class CachedFetcher {
public:
  // Expiry reads `clock`, which outlives the fetcher: the wall clock in production.
  static std::shared_ptr<CachedFetcher> create(std::shared_ptr<FetchSource> source,
                                               const types::Clock& clock = types::system_clock());

  // A copy of the answer to url, or why the fetch failed. Any strand; the fetcher must outlive the await.
  boost::asio::awaitable<Fetched> fetch(std::string url);
  // The same for a reader that needs no cause: none when the fetch failed.
  boost::asio::awaitable<std::optional<boost::json::value>> get(std::string url);
  // The source's busy reason, passed through unchanged.
  boost::asio::awaitable<std::optional<std::string>> pressure();

  const ResponseCache& store() const { return store_; }

private:
  CachedFetcher(std::shared_ptr<FetchSource> source, const types::Clock& clock);

  std::shared_ptr<FetchSource> source_;
  const types::Clock& clock_;
  ResponseCache store_;
};

}  // namespace kestrune::tools
