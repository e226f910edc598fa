// The adapters' REST reads in the program: every request through the process's one request limiter.
#pragma once

#include <memory>

#include "adapters/rest_source.hpp"
#include "reliability/limiter.hpp"

namespace kestrune::adapters {

class LimiterRest final : public RestSource {
public:
  explicit LimiterRest(std::shared_ptr<reliability::Limiter> limiter) : limiter_(std::move(limiter)) {}

  boost::asio::awaitable<JsonAnswer> get(types::VenueId venue, std::string url, double weight) override;

private:
  std::shared_ptr<reliability::Limiter> limiter_;
};

}  // namespace kestrune::adapters
