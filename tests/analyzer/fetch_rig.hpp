// An analyzer run's request road against the Binance history fake, on virtual time: a started run, its
// FetchContext, and the pauses taken after each request the fake saw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "analyzer/analyzer_run.hpp"
#include "analyzer/event_log.hpp"
#include "analyzer/run_records.hpp"
#include "fakes/binance_history_fake.hpp"
#include "limits/limiter.hpp"
#include "limits/virtual_time.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer::testing {

// Virtual time that sums every sleep under the number of requests the fake had seen when it began, so a test
// reads the pause after the n-th request.
class PauseLog final : public limits::LimiterTime {
public:
  PauseLog(limits::testing::VirtualTime& inner, std::function<std::size_t()> requests)
      : inner_(inner), requests_(std::move(requests)) {}
  std::int64_t now_ms() const override { return inner_.now_ms(); }
  std::int64_t monotonic_ms() const override { return inner_.monotonic_ms(); }
  boost::asio::awaitable<void> sleep_ms(std::int64_t ms) override {
    {
      std::lock_guard lock(mutex_);
      slept_after_[requests_()] += ms;
    }
    co_await inner_.sleep_ms(ms);
  }
  std::map<std::size_t, std::int64_t> slept_after() const {
    std::lock_guard lock(mutex_);
    return slept_after_;
  }

private:
  limits::testing::VirtualTime& inner_;
  std::function<std::size_t()> requests_;
  mutable std::mutex mutex_;
  std::map<std::size_t, std::int64_t> slept_after_;
};

// On an hour boundary, so that every series' grid of times starts on it.
inline constexpr std::int64_t rig_start_ms = 1'700'002'800'000;

class FetchRig : public ::testing::Test {
protected:
  // Runs one coroutine to its end on virtual time; the network gets a minute and a half of real time, as a
  // dozen TLS round trips under the sanitizers on a busy machine may take a while.
  template <class T>
  T run_co(boost::asio::awaitable<T> work) {
    auto result = boost::asio::co_spawn(context, std::move(work), boost::asio::use_future);
    const bool finished = limits::testing::run_until(
        context, virtual_time, [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(90));
    if (!finished) {
      throw std::runtime_error("the request road did not finish");
    }
    return result.get();
  }
  std::size_t requests() const { return fake.server().requests().size(); }

  // History for the five days before the start.
  fakes::BinanceHistoryFake fake{rig_start_ms - 5 * types::day_ms, rig_start_ms};
  // The context outlives the limiter: its client completes what is still in flight on it.
  boost::asio::io_context context;
  limits::testing::VirtualTime virtual_time{rig_start_ms};
  std::shared_ptr<PauseLog> time = std::make_shared<PauseLog>(virtual_time, [this] { return requests(); });
  std::shared_ptr<limits::Limiter> limiter = limits::Limiter::create({.time = time}).value();
  EventLog events;
  types::ManualClock clock{rig_start_ms};
  AnalyzerRun run{events.emitter(), clock};
  CancelFlag cancel = [this] {
    CancelFlag flag;
    EXPECT_TRUE(run.start({}, [&](RunTicket ticket) { flag = ticket.cancel; }));
    return flag;
  }();
  FetchContext ctx{.limiter = limiter, .run = run, .cancel = cancel};
};

}  // namespace kestrune::analyzer::testing
