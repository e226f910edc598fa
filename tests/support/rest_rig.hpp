// An adapter over a recording REST source and a clock that stands still, for the adapters' REST tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/recording_rest.hpp"
#include "support/run_co.hpp"
#include "types/clock.hpp"

namespace kestrune::testing {

// One adapter operation to its end, within ten seconds.
template <typename T>
T run(boost::asio::awaitable<T> call) {
  return run_co(std::move(call), std::chrono::seconds(10));
}

// Whether a request's address contains `part`.
inline bool asks(std::string_view url, std::string_view part) {
  return url.find(part) != std::string_view::npos;
}

template <typename Adapter>
struct RestRig {
  std::shared_ptr<fakes::RecordingRest> rest = std::make_shared<fakes::RecordingRest>();
  types::ManualClock clock{1'700'000'000'000};
  Adapter adapter{rest, clock};

  // Every request answered with this value.
  void answer(boost::json::value value) {
    rest->answer([value = std::move(value)](const std::string&, std::size_t) -> adapters::JsonAnswer { return value; });
  }
  void answer(fakes::RecordingRest::Responder responder) { rest->answer(std::move(responder)); }

  std::vector<std::string> urls() const {
    std::vector<std::string> all;
    for (const auto& request : rest->requests()) {
      all.push_back(request.url);
    }
    return all;
  }
  // Requests whose address contains `part`.
  std::size_t count(std::string_view part) const {
    const auto all = urls();
    return static_cast<std::size_t>(std::ranges::count_if(all, [&](const std::string& url) { return asks(url, part); }));
  }
};

// One operation and the paths with queries it must ask, in order, each with weight 1.
template <typename Adapter>
struct PathCase {
  std::string_view name;
  std::function<void(Adapter&)> call;
  std::vector<std::string_view> paths;
};

template <typename Adapter>
void expect_paths(std::span<const PathCase<Adapter>> cases, types::VenueId venue, std::string_view host) {
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    RestRig<Adapter> rig;
    test.call(rig.adapter);
    std::vector<fakes::RestRequest> want;
    for (const auto path : test.paths) {
      want.push_back({venue, fmt::format("{}{}", host, path), 1});
    }
    EXPECT_EQ(rig.rest->requests(), want);
  }
}

}  // namespace kestrune::testing
