// A hub with its real limiter and adapters whose statistics sources are the scripted fake: the runtime runs on
// a manual clock that moves only while the limiter sleeps (a pause or a retry), so requests in flight see real
// time and the replies' times stay where a test put the clock.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "app/hub_states.hpp"
#include "fakes/stats_sources_fake.hpp"
#include "hub/hub_rig.hpp"
#include "limits/limiter_time.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/clock.hpp"
#include "stats/get_stats.hpp"
#include "types/tradfi.hpp"

namespace kestrune::stats::testing {

using namespace std::chrono_literals;

// The limiter's clocks on the rig's wall clock, counting the sleeps in progress.
class CountingLimiterTime final : public limits::LimiterTime {
public:
  explicit CountingLimiterTime(const types::Clock& wall) : wall_(wall) {}
  std::int64_t now_ms() const override { return wall_.now_ms(); }
  std::int64_t monotonic_ms() const override { return wall_.now_ms(); }
  boost::asio::awaitable<void> sleep_ms(std::int64_t ms) override {
    struct Sleeping {
      std::atomic<int>& count;
      explicit Sleeping(std::atomic<int>& counter) : count(counter) { ++count; }
      ~Sleeping() { --count; }
    } sleeping(sleeping_);
    co_await net::sleep(std::chrono::milliseconds(ms));
  }
  int sleeping() const { return sleeping_.load(); }

private:
  const types::Clock& wall_;
  std::atomic<int> sleeping_{0};
};

template <typename T>
boost::asio::awaitable<void> keep_result(std::shared_ptr<std::optional<T>> out, boost::asio::awaitable<T> body) {
  out->emplace(co_await std::move(body));
}

class StatsRig {
public:
  StatsRig() {
    net::set_net_overrides(fake.overrides());
    auto options = rig.options();
    options.rest = nullptr;    // the limiter's own road, to the fake
    options.venues = nullptr;  // the real adapters
    options.limiter.time = time;
    options.tradfi = &tradfi;
    rig.start(options);
  }
  ~StatsRig() {
    rig.stop();
    net::set_net_overrides({});
  }
  StatsRig(const StatsRig&) = delete;
  StatsRig& operator=(const StatsRig&) = delete;

  boost::json::value stats(std::string symbol) { return drive(get_stats(app::stats_parts(rig.hub_handle()), std::move(symbol))); }
  std::expected<boost::json::value, std::string> command(std::string symbol) {
    return drive(get_stats_command(app::stats_parts(rig.hub_handle()), std::move(symbol)));
  }

  // Runs the body to its end: real time while it waits on the network, virtual time while the limiter sleeps.
  template <typename T>
  T drive(boost::asio::awaitable<T> body) {
    auto out = std::make_shared<std::optional<T>>();
    auto task = net::spawn(rig.executor(), keep_result(out, std::move(body)));
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!task.is_finished()) {
      if (std::chrono::steady_clock::now() > give_up) {
        throw std::runtime_error("statistics call did not finish");
      }
      rig.wait_for([&] { return task.is_finished() || time->sleeping() > 0; }, 20ms);
      if (!task.is_finished() && time->sleeping() > 0) {
        rig.advance(100ms, 100ms);
      }
    }
    rig.settle();
    if (!*out) {
      throw std::runtime_error("statistics call failed");
    }
    return std::move(**out);
  }

  // Moves the clock to `wall_ms` (not back).
  void advance_to(std::int64_t wall_ms) {
    const auto span = std::chrono::milliseconds(wall_ms - rig.now_ms());
    rig.advance(span, span);
  }
  std::optional<std::string> kv(const std::string& key) { return rig.hub().store()->kv_get(key); }
  void set_kv(const std::string& key, const std::string& value) { rig.hub().store()->kv_set(key, value); }

  fakes::StatsSourcesFake fake;
  types::TradfiCache tradfi;
  hub::testing::HubRig rig;
  std::shared_ptr<CountingLimiterTime> time = std::make_shared<CountingLimiterTime>(rig.wall());
};

}  // namespace kestrune::stats::testing
