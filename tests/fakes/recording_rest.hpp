// A REST source that answers from a script and records every request with its weight, in place of the
// request limiter.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/rest_source.hpp"

namespace kestrune::fakes {

struct RestRequest {
  types::VenueId venue;
  std::string url;
  double weight;
  bool operator==(const RestRequest&) const = default;
};

class RecordingRest : public adapters::RestSource {
public:
  using Responder = std::function<adapters::JsonAnswer(const std::string& url, std::size_t index)>;

  explicit RecordingRest(Responder responder = {}) : responder_(std::move(responder)) {}

  boost::asio::awaitable<adapters::JsonAnswer> get(types::VenueId venue, std::string url, double weight) override {
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      index = forgotten_ + requests_.size();
      requests_.push_back({venue, url, weight});
    }
    co_return responder_ ? responder_(url, index) : adapters::JsonAnswer(boost::json::array{});
  }

  void answer(Responder responder) { responder_ = std::move(responder); }
  std::vector<RestRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Forgets the requests noted so far; the index a responder sees counts on from them.
  void forget_requests() {
    std::lock_guard lock(mutex_);
    forgotten_ += requests_.size();
    requests_.clear();
  }

private:
  Responder responder_;
  mutable std::mutex mutex_;
  std::vector<RestRequest> requests_;
  std::size_t forgotten_ = 0;
};

}  // namespace kestrune::fakes
