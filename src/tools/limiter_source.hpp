// The production source of the tool jobs' fetcher: the limiter's guarded fetch in the calling task's lane.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "limits/limiter.hpp"
#include "tools/cached_fetcher.hpp"

namespace kestrune::tools {

class LimiterSource final : public FetchSource {
public:
  explicit LimiterSource(std::shared_ptr<limits::Limiter> limiter) : limiter_(std::move(limiter)) {}

  boost::asio::awaitable<Fetched> get(std::string url) override;
  // In the user lane Binance is busy only when rate limited or short of statistics requests; elsewhere also
  // when its minute weight runs low.
  boost::asio::awaitable<std::optional<std::string>> pressure() override;

private:
  std::shared_ptr<limits::Limiter> limiter_;
};

}  // namespace kestrune::tools
