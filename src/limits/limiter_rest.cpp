#include "limits/limiter_rest.hpp"

#include <chrono>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "types/redact.hpp"

namespace kestrune::limits {
namespace {

constexpr std::chrono::milliseconds post_timeout{15000};

}  // namespace

boost::asio::awaitable<adapters::JsonAnswer> LimiterRest::get(types::VenueId venue, std::string url, double weight) {
  co_return co_await limiter_->get(venue, std::move(url), weight);
}

boost::asio::awaitable<adapters::JsonAnswer> LimiterRest::post(types::VenueId venue, std::string url, double weight) {
  co_await limiter_->acquire(limiter_->bucket(venue), weight);
  if (!post_client_) {
    co_return std::unexpected(post_client_.error());
  }
  // A named request: g++ 12 mishandles a temporary argument of a coroutine inside a co_await expression.
  net::HttpRequest request{.method = "POST", .url = url, .timeout = post_timeout};
  auto sent = co_await post_client_->send(std::move(request));
  if (!sent) {
    co_return std::unexpected(types::redact_url_in(sent.error(), url));
  }
  boost::system::error_code error;
  auto value = boost::json::parse(sent->body, error);
  if (error) {
    co_return std::unexpected(fmt::format("error decoding response body: {}", error.message()));
  }
  co_return value;
}

}  // namespace kestrune::limits
