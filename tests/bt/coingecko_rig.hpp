// The trainer's CoinGecko client on a virtual clock against CoinSourcesFake on CoinGecko's real host: requests
// travel for real while the gate's spacing and the cool-down move only when the test moves time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "bt/coingecko/coingecko_client.hpp"
#include "fakes/coin_sources_fake.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/task.hpp"
#include "support/virtual_runtime.hpp"

namespace kestrune::bt::testing {

using namespace std::chrono_literals;

using JsonAnswer = std::expected<boost::json::value, std::string>;

// The error of a failed call, for comparing whole texts.
template <typename T>
std::string error_of(const std::expected<T, std::string>& answer) {
  return answer ? "an answer" : answer.error();
}

inline CoinGeckoClient new_coingecko_client() {
  auto client = coingecko_http_client();
  if (!client) {
    throw std::runtime_error(client.error());
  }
  return std::move(*client);
}

// A call running as a task of its own; `answer` is set when it ends.
template <typename T>
struct Started {
  net::JoinHandle<void> task;
  std::shared_ptr<std::optional<T>> answer;
  bool done() const { return answer->has_value(); }
};

template <typename T>
boost::asio::awaitable<void> keep_answer(boost::asio::awaitable<T> call, std::shared_ptr<std::optional<T>> answer) {
  *answer = co_await std::move(call);
}

// CoinGecko's host, served by `coins`, joins the overrides in force; the other hosts stay where they were sent.
inline void route_coingecko_to(const fakes::CoinSourcesFake& coins) {
  auto overrides = *net::current_net_overrides();
  const auto coin_hosts = coins.overrides();
  overrides.connect_to["api.coingecko.com:443"] = coin_hosts.connect_to.at("api.coingecko.com:443");
  overrides.extra_ca_pem += coin_hosts.extra_ca_pem;
  net::set_net_overrides(std::move(overrides));
}

class CoinGeckoRig : public kestrune::testing::VirtualRuntime {
public:
  static constexpr std::int64_t start_ms = 1'800'000'000'000;

  CoinGeckoRig() : VirtualRuntime(start_ms) { net::set_net_overrides(fake.overrides()); }
  // No request may still be on its way when the client goes.
  ~CoinGeckoRig() {
    run_until([&] { return std::ranges::all_of(tasks_, [](const auto& task) { return task.is_finished(); }); });
    net::set_net_overrides({});
  }

  template <typename T>
  Started<T> start(boost::asio::awaitable<T> call) {
    auto answer = std::make_shared<std::optional<T>>();
    auto task = net::spawn(executor(), keep_answer(std::move(call), answer));
    tasks_.push_back(task.abort_handle());
    return {std::move(task), std::move(answer)};
  }
  Started<JsonAnswer> get(std::string path) { return start(coingecko_get(client, std::move(path))); }

  // Moves time half a second at a time whenever no request is on the wire, until `done` (at most 200 s).
  bool run_until(const std::function<bool()>& done) {
    for (int step = 0; step < 400; ++step) {
      if (!wait_for([&] { return done() || clock().sleepers() > 0; })) {
        return false;
      }
      if (done()) {
        return true;
      }
      advance(500ms, 500ms);
    }
    return false;
  }
  // The call's answer, moving time as it needs.
  template <typename T>
  T finish(const Started<T>& call) {
    EXPECT_TRUE(run_until([&] { return call.done(); })) << "the call did not end";
    return call.done() ? **call.answer : T(std::unexpected(std::string("never answered")));
  }

  fakes::CoinSourcesFake fake;
  CoinGeckoClient client = new_coingecko_client();

private:
  std::vector<net::AbortHandle> tasks_;
};

}  // namespace kestrune::bt::testing
