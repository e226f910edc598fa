/*
 * Turns a requested URL into a paced GET. The URL is checked before anything is spent, and the
 * service it belongs to then picks the buckets: CoinGecko goes straight to the external one, while
 * Binance waits on tools first and on its own bucket second. The JSON form only decodes what the
 * body form returns, and the functions in fetch wrap either one in a lane, which the bucket waits
 * inside then read.
 */
#include "limits/fetch.hpp"

#include "limits/fetch_allow_list.hpp"

#include <algorithm>

namespace kestrune::limits {
namespace {

// Binance counts an unknown endpoint as 2; the tools bucket takes at least 1 per request.
constexpr double unknown_binance_weight = 2;
constexpr double min_tools_weight = 1;

}  // namespace

boost::asio::awaitable<BodyResult> fetch_allowed_body(Limiter& limiter, std::string url, std::size_t max_body_bytes) {
  const auto service = check_fetch_url(url);
  if (!service) {
    co_return std::unexpected(service.error());
  }
  const auto venue = service_venue(*service);
  if (!venue) {
    co_return co_await limiter.get_body_with_bucket(limiter.external(), std::move(url), 1, max_body_bytes);
  }
  // Must be read before url is moved into the GET below. A /futures/data/ URL weighs 0, so it
  // takes 1 from tools and 0 from Binance; retries inside get_body charge Binance again, but not
  // tools.
  const auto weight = binance_request_weight(url);
  co_await limiter.acquire(limiter.tools(), std::max(weight.value_or(min_tools_weight), min_tools_weight));
  co_return co_await limiter.get_body(*venue, std::move(url), weight.value_or(unknown_binance_weight), max_body_bytes);
}

boost::asio::awaitable<JsonResult> fetch_allowed_url(Limiter& limiter, std::string url, std::size_t max_body_bytes) {
  auto body = co_await fetch_allowed_body(limiter, std::move(url), max_body_bytes);
  if (!body) {
    co_return std::unexpected(std::move(body.error()));
  }
  co_return decode_json_body(*body);
}

namespace fetch {

boost::asio::awaitable<JsonResult> get(Limiter& limiter, std::string url, Lane lane, std::size_t max_body_bytes) {
  return Lane::scope(lane, fetch_allowed_url(limiter, std::move(url), max_body_bytes));
}

boost::asio::awaitable<BodyResult> get_body(Limiter& limiter, std::string url, Lane lane, std::size_t max_body_bytes) {
  return Lane::scope(lane, fetch_allowed_body(limiter, std::move(url), max_body_bytes));
}

boost::asio::awaitable<JsonResult> get_in_current_lane(Limiter& limiter, std::string url) {
  // Asks scoped() because current() would already have turned a missing lane into live.
  const Lane lane = (co_await Lane::scoped()).value_or(Lane::scan);
  co_return co_await get(limiter, std::move(url), lane);
}

}  // namespace fetch
}  // namespace kestrune::limits
