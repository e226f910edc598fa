/*
 * Answers a URL from the store while its copy is still valid, and otherwise through a per-URL cell
 * that lets simultaneous callers share one request to the source. cache_ttl_ms alone decides
 * whether an answer may be stored. get wraps fetch and drops the failure text.
 */
#include "tools/cached_fetcher.hpp"

#include <utility>

#include "tools/cache_ttl.hpp"

namespace kestrune::tools {
namespace {

void count(const std::optional<RequestCounters>& counters, bool fetched) {
  // Does nothing for a task that set no counters or a null pointer.
  if (!counters || !*counters) {
    return;
  }
  (*counters)->lookups.fetch_add(1, std::memory_order_relaxed);
  if (fetched) {
    (*counters)->fetches.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

std::shared_ptr<CachedFetcher> CachedFetcher::create(std::shared_ptr<FetchSource> source, const types::Clock& clock) {
  return std::shared_ptr<CachedFetcher>(new CachedFetcher(std::move(source), clock));
}

CachedFetcher::CachedFetcher(std::shared_ptr<FetchSource> source, const types::Clock& clock)
    : source_(std::move(source)), clock_(clock) {}

boost::asio::awaitable<Fetched> CachedFetcher::fetch(std::string url) {
  const auto counters = co_await detail::current_request_counters.get();
  const auto now = clock_.now_ms();
  const auto ttl = cache_ttl_ms(url, now);
  // A URL without a lifetime skips the store but still goes through the cell.
  if (ttl) {
    if (auto hit = store_.lookup(url, now)) {
      count(counters, false);
      co_return std::move(*hit);
    }
  }
  const auto cell = store_.cell(url);
  // A named callable: g++ 12 destroys a lambda temporary in a co_await expression twice.
  FetchCell::Fetch fetch = [this, &url] { return source_->get(url); };
  auto taken = co_await cell->take(std::move(fetch));
  // Counted after the take, since only its result tells whether this call fetched or joined
  // another's fetch; a joiner adds a lookup alone.
  count(counters, taken.fetched);
  store_.release(url, cell);
  // Only the caller that fetched writes the store, and a failure is not kept, so a later call
  // tries again.
  if (taken.fetched && taken.outcome && ttl) {
    const auto stored_at = clock_.now_ms();
    store_.store(url, stored_at, stored_at + *ttl, *taken.outcome);
  }
  co_return std::move(taken.outcome);
}

boost::asio::awaitable<std::optional<boost::json::value>> CachedFetcher::get(std::string url) {
  auto fetched = co_await fetch(std::move(url));
  if (!fetched) {
    co_return std::nullopt;
  }
  co_return std::move(*fetched);
}

boost::asio::awaitable<std::optional<std::string>> CachedFetcher::pressure() {
  return source_->pressure();
}

}  // namespace kestrune::tools
