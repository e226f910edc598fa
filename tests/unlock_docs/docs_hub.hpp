// A FeedHub for the finder's state and import: a market store in a fresh folder, a clock the test sets and the
// events the code emits.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::unlock_docs::testing {

class DocsHub final : public feeds::FeedHub {
public:
  // Opening the store needs the folder, so folder_ has to stay declared before store_; that order
  // also removes the folder only after the hub has let go of the store.
  DocsHub() : store_(*store::open_store(folder_ / "market.db")) {}

  store::Store& market_store() override { return *store_; }
  const std::shared_ptr<limits::Limiter>& limiter() const override { return limiter_; }
  const types::Clock& clock() const override { return clock_; }
  // The override is const, which is why the mutex and the event list are mutable.
  void emit(std::string event, boost::json::value payload) const override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::move(event), std::move(payload));
  }
  void spawn(boost::asio::awaitable<void>) override { ADD_FAILURE() << "the finder's state spawns no task"; }
  feeds::FeedState& feeds() override { return feeds_; }

  // Returns a copy made under the lock, so a test can index it while later events are added.
  std::vector<std::pair<std::string, boost::json::value>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  types::ManualClock& manual_clock() { return clock_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

private:
  kestrune::testing::TempDir folder_;
  std::shared_ptr<store::Store> store_;
  // Never set here, so limiter() hands out a null pointer.
  std::shared_ptr<limits::Limiter> limiter_;
  // The clock moves only when a test moves it, so times stored by a run can be compared exactly.
  types::ManualClock clock_{1'740'787'200'000};  // 1 March 2025
  feeds::FeedState feeds_;
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<std::string, boost::json::value>> events_;
};

}  // namespace kestrune::unlock_docs::testing
