// A hub on a temp folder with a real market store, eight fake venues, a recording REST road and the
// runtime on a manual clock that the wall clock follows: every wait of the hub's tasks runs on virtual time.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <boost/asio/io_context.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "fakes/market_venue.hpp"
#include "fakes/recording_rest.hpp"
#include "app/feed_installs.hpp"
#include "hub/hub.hpp"
#include "limits/limiter_time.hpp"
#include "net/runtime/blocking.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/task.hpp"
#include "net/runtime/task_executor.hpp"
#include "store/store.hpp"
#include "support/following_clock.hpp"
#include "support/run_until_answered.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::hub::testing {

using namespace std::chrono_literals;

// A Wednesday, 2023-11-15 22:14:00 UTC: a whole minute.
inline constexpr std::int64_t start_ms = 1'700'086'440'000;

class Events {
public:
  hub::Emitter emitter() {
    return [this](std::string event, boost::json::value payload) {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(std::move(event), std::move(payload));
    };
  }
  std::vector<boost::json::value> of(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<boost::json::value> payloads;
    for (const auto& [event, payload] : seen_) {
      if (event == name) {
        payloads.push_back(payload);
      }
    }
    return payloads;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, boost::json::value>> seen_;
};

inline types::Trade trade(std::string symbol, std::int64_t ts, std::int64_t id, double px = 100, double sz = 1,
                          types::VenueId venue = types::VenueId::binance, bool spot = false, std::uint8_t side = 0) {
  return types::Trade{.symbol = std::move(symbol), .px = px, .sz = sz, .ts = ts, .id = id, .spot = spot,
                      .side = side, .venue = venue};
}

// Writes trades into the market store of a folder, before a hub opens it.
inline void store_trades(const std::filesystem::path& folder, const std::vector<types::Trade>& trades) {
  auto store = store::open_store(folder / market_store_file).value();
  for (const auto& stored : trades) {
    store->queue_trade(stored);
  }
  store->flush_writer();
}

// From now on every write of the folder's key-value table fails as on a full disk, with SQLite's text for it; the
// rest of the store goes on.
inline void refuse_key_value_writes(const std::filesystem::path& folder) {
  SQLite::Database db((folder / market_store_file).string(), SQLite::OPEN_READWRITE, /*busyTimeoutMs=*/5000);
  db.exec("CREATE TRIGGER full_disk_insert BEFORE INSERT ON kv BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
          "END;");
}

// The limiter's clocks and timer on the rig's virtual time.
class RigLimiterTime final : public limits::LimiterTime {
public:
  explicit RigLimiterTime(const types::Clock& wall) : wall_(wall) {}
  std::int64_t now_ms() const override { return wall_.now_ms(); }
  std::int64_t monotonic_ms() const override { return wall_.now_ms(); }
  boost::asio::awaitable<void> sleep_ms(std::int64_t ms) override { co_await net::sleep(std::chrono::milliseconds(ms)); }

private:
  const types::Clock& wall_;
};

// Streams that never connect: no supervisor asks for gap fills or marks a line live.
inline std::map<types::VenueId, fakes::FakeVenue::Script> silent_streams() {
  std::map<types::VenueId, fakes::FakeVenue::Script> scripts;
  for (const auto venue : types::all_venues) {
    scripts[venue] = [](const std::vector<std::string>&, std::size_t) {
      return fakes::StreamScript{.connect = false};
    };
  }
  return scripts;
}

class HubRig {
public:
  // Each venue streams by its script (default: connect, then stay quiet).
  explicit HubRig(std::map<types::VenueId, fakes::FakeVenue::Script> scripts = {}) {
    for (const auto venue : types::all_venues) {
      auto script = scripts.contains(venue) ? scripts.at(venue) : fakes::FakeVenue::Script{};
      venues_.push_back(std::make_shared<fakes::MarketVenue>(venue, adapters::default_stream_chunk, script));
    }
  }
  ~HubRig() { stop(); }
  HubRig(const HubRig&) = delete;
  HubRig& operator=(const HubRig&) = delete;

  // The program's own wiring of the features, so the rig's hub has every feed cell the program's has.
  HubOptions options() { return options(dir_.path()); }
  HubOptions options(const std::filesystem::path& folder) {
    HubOptions options;
    options.install_feeds = app::feed_installs(folder);
    options.clock = &wall_;
    options.store.writer.busy_pause = 5ms;
    options.rest = rest_;
    options.venues = [venues = venues_](const std::shared_ptr<adapters::RestSource>&) {
      return adapters::VenueList(venues.begin(), venues.end());
    };
    return options;
  }

  std::expected<std::shared_ptr<Hub>, std::string> create(const std::filesystem::path& folder) {
    return Hub::create(executor(), folder, events_.emitter(), options(folder));
  }
  Hub& start() { return start(options()); }
  Hub& start(HubOptions options) {
    auto created = Hub::create(executor(), dir_.path(), events_.emitter(), std::move(options));
    EXPECT_TRUE(created.has_value()) << created.error();
    hub_ = *created;
    return *hub_;
  }

  // Stops every task of the hub and lets their frames unwind, so nothing is left behind the test.
  void stop() {
    if (!hub_) {
      return;
    }
    auto hub = std::move(hub_);
    run(hub->stop());
    hub->store()->flush_writer();
    settle();
  }

  // Runs what is ready, then moves the clocks by `step`, until `done` holds or `limit` of virtual time passed.
  template <typename Done>
  bool run_until(Done done, net::Duration limit = 60s, net::Duration step = 1ms) {
    for (net::Duration passed{};; passed += step) {
      context_.restart();
      context_.poll();
      if (done()) {
        return true;
      }
      if (passed >= limit) {
        return false;
      }
      // Virtual time would run past work on the blocking pool (the store's flushes), which takes real time.
      while (net::blocking_jobs_running(context_) > 0) {
        context_.restart();
        context_.run_one_for(1ms);
        if (done()) {
          return true;
        }
      }
      steady_.advance(step);
    }
  }
  void advance(net::Duration span, net::Duration step = 1ms) {
    run_until([] { return false; }, span, step);
  }
  bool answered() { return kestrune::testing::answered(context_); }
  // Runs until `done`, moving the clocks by `step` only once everything on its way has come back.
  template <typename Done>
  bool run_until_answered(Done done, net::Duration limit, net::Duration step = 1s) {
    return kestrune::testing::run_until_answered(*this, done, limit, step);
  }
  // Runs ready work without moving time, giving threads outside the runtime (the replay) real time.
  template <typename Done>
  bool wait_for(Done done, std::chrono::milliseconds real_limit = 20s) {
    const auto give_up = std::chrono::steady_clock::now() + real_limit;
    while (std::chrono::steady_clock::now() < give_up) {
      context_.restart();
      context_.poll();
      if (done()) {
        return true;
      }
      context_.restart();
      context_.run_one_for(1ms);
    }
    return false;
  }
  void settle() { wait_for([] { return false; }, 50ms); }

  // Runs one coroutine to its end, moving no time unless it has to wait on the clock.
  template <typename T>
  T run(boost::asio::awaitable<T> body) {
    return run_driven(std::move(body), [this](const auto& finished) {
      return wait_for(finished, 5s) || run_until(finished, 600s, 10ms);
    });
  }
  // The same for a coroutine whose waits are HTTP answers and the clock: time moves only once every send on its way
  // has come back.
  template <typename T>
  T run_answered(boost::asio::awaitable<T> body) {
    return run_driven(std::move(body), [this](const auto& finished) { return run_until_answered(finished, 600s, 10ms); });
  }

  boost::asio::any_io_executor executor() { return net::as_task_executor(context_.get_executor()); }
  Hub& hub() { return *hub_; }
  std::shared_ptr<Hub> hub_handle() { return hub_; }
  fakes::MarketVenue& venue(types::VenueId id) { return *venues_[static_cast<std::size_t>(id)]; }
  fakes::RecordingRest& rest() { return *rest_; }
  Events& events() { return events_; }
  const kestrune::testing::TempDir& dir() const { return dir_; }
  std::int64_t now_ms() const { return wall_.now_ms(); }
  const types::Clock& wall() const { return wall_; }
  net::ManualClock& clock() { return steady_; }

private:
  // Runs `body` as a task, `drive` running the runtime until the finished check it is given holds.
  template <typename T, typename Drive>
  T run_driven(boost::asio::awaitable<T> body, Drive drive) {
    auto task = net::spawn(executor(), std::move(body));
    if (!drive([&] { return task.is_finished(); })) {
      throw std::runtime_error("coroutine did not finish");
    }
    std::optional<net::TaskResult<T>> result;
    auto join = net::spawn(executor(), join_into(task, result));
    wait_for([&] { return join.is_finished(); });
    if (!result || !*result) {
      throw std::runtime_error("coroutine failed");
    }
    if constexpr (!std::is_void_v<T>) {
      return std::move(**result);
    }
  }
  template <typename T>
  static boost::asio::awaitable<void> join_into(net::JoinHandle<T> task, std::optional<net::TaskResult<T>>& result) {
    result.emplace(co_await task.join());
  }

  boost::asio::io_context context_;
  net::ManualClock steady_ = net::use_manual_clock(context_);
  kestrune::testing::FollowingClock wall_{steady_, start_ms};
  kestrune::testing::TempDir dir_;
  std::vector<std::shared_ptr<fakes::MarketVenue>> venues_;
  std::shared_ptr<fakes::RecordingRest> rest_ = std::make_shared<fakes::RecordingRest>();
  Events events_;
  std::shared_ptr<Hub> hub_;
};

// Watches `symbol` and fills the hours before now with its trades as history loads bring them, one every three
// seconds from sixteen sources over forty ticks: closed bars enough for the chart commands to keep.
inline void fill_history(HubRig& rig, const std::string& symbol, std::int64_t hours) {
  (void)rig.run(rig.hub().add_symbol(symbol));
  constexpr std::int64_t trade_gap_ms = 3000;
  const std::int64_t first = rig.now_ms() - hours * 3'600'000;
  for (std::int64_t n = 0; first + n * trade_gap_ms < rig.now_ms(); ++n) {
    const auto source = static_cast<unsigned>(n % 16);
    rig.hub().ingest_trade(types::Trade{.symbol = symbol,
                                        .px = 100 + static_cast<double>(n * 7 % 40) * 0.5,
                                        .sz = 0.01 * static_cast<double>(1 + n * 13 % 300),
                                        .ts = first + n * trade_gap_ms,
                                        .id = n + 1,
                                        .spot = source % 2 == 1,
                                        .side = static_cast<std::uint8_t>(n % 3 == 0),
                                        .venue = static_cast<types::VenueId>(source / 2)},
                           /*live=*/false);
  }
}

}  // namespace kestrune::hub::testing
