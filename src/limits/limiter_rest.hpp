// The adapters' REST requests in the program: every read through the process's one request limiter, and the
// few POSTs on the limiter's budgets, sent once.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "adapters/rest_poster.hpp"
#include "adapters/rest_source.hpp"
#include "limits/limiter.hpp"
#include "net/http_client.hpp"

namespace kestrune::limits {

class LimiterRest final : public adapters::RestSource, public adapters::RestPoster {
public:
  explicit LimiterRest(std::shared_ptr<Limiter> limiter)
      : limiter_(std::move(limiter)), post_client_(net::HttpClient::create()) {}

  boost::asio::awaitable<adapters::JsonAnswer> get(types::VenueId venue, std::string url, double weight) override;
  // Waits for the venue's budget, then POSTs on a client of its own: the limiter's retries and pauses are
  // for reads, and a token request is sent once.
  boost::asio::awaitable<adapters::JsonAnswer> post(types::VenueId venue, std::string url, double weight) override;

private:
  std::shared_ptr<Limiter> limiter_;
  std::expected<net::HttpClient, std::string> post_client_;
};

}  // namespace kestrune::limits
