#include "net/runtime/select.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include <gtest/gtest.h>

#include "net/runtime/task.hpp"
#include "support/run_co.hpp"
#include "support/yield_until.hpp"

namespace kestrune::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run_co;
using testing::yield_until;

// Under a manual clock the schedule is exact: an immediate first tick, then one per period, and
// ticks missed while time jumped come back to back at their scheduled times.
TEST(RuntimeInterval, ImmediateFirstTickThenBurstCatchUp) {
  asio::io_context context;
  auto clock = use_manual_clock(context);
  run_co(context, [](ManualClock clock) -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto start = clock.now();
    Interval ticker(executor, 100ms);
    EXPECT_EQ(co_await ticker.tick(), start);
    EXPECT_EQ(ticker.poll(), std::nullopt) << "the second tick came early";
    clock.advance(350ms);
    std::vector<SteadyTime> burst;
    while (auto due = ticker.poll()) {
      burst.push_back(*due);
    }
    EXPECT_EQ(burst, (std::vector<SteadyTime>{start + 100ms, start + 200ms, start + 300ms}));
    EXPECT_EQ(ticker.next_tick(), start + 400ms) << "the schedule must not restart from now";
  }(clock));
}

asio::awaitable<SteadyTime> wait_tick(std::shared_ptr<Interval> ticker) { co_return co_await ticker->tick(); }

// A tick awaited before its time wakes when the manual clock reaches it, not before.
TEST(RuntimeInterval, WaitingTickWakesOnClock) {
  asio::io_context context;
  auto clock = use_manual_clock(context);
  run_co(context, [](ManualClock clock) -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto ticker = std::make_shared<Interval>(executor, 1s);
    co_await ticker->tick();
    auto waiting = spawn(executor, wait_tick(ticker));
    while (clock.sleepers() == 0) {
      co_await asio::post(executor, asio::use_awaitable);
    }
    clock.advance(999ms);
    co_await asio::post(executor, asio::use_awaitable);
    EXPECT_FALSE(waiting.is_finished());
    clock.advance(1ms);
    EXPECT_EQ(co_await waiting.join(), clock.now());
  }(clock));
}

// With both branches ready every time, each must win sometimes, and a loser keeps its value.
TEST(RuntimeSelect, RandomFirstBranchLosesNothing) {
  run_co([]() -> asio::awaitable<void> {
    auto [first_tx, first_rx] = unbounded_channel<int>();
    auto [second_tx, second_rx] = unbounded_channel<int>();
    constexpr int rounds = 400;
    for (int round = 0; round < rounds; ++round) {
      first_tx.send(round);
      second_tx.send(round);
    }
    std::array<int, 2> wins{};
    std::array<int, 2> next{};
    for (int round = 0; round < 2 * rounds; ++round) {
      auto event = co_await select(on_recv(first_rx), on_recv(second_rx));
      auto index = event.index();
      auto value = index == 0 ? std::get<0>(event) : std::get<1>(event);
      ++wins[index];
      EXPECT_EQ(value, next[index]++) << "a value was lost or reordered on branch " << index;
    }
    EXPECT_GT(wins[0], rounds / 4);
    EXPECT_GT(wins[1], rounds / 4);
  }());
}

// Sends once the receiver waits, so the select is parked before anything is ready.
asio::awaitable<void> send_once_waited_for(UnboundedSender<std::string> out, std::string text) {
  co_await yield_until([&] { return out.waiting_receivers() == 1; });
  out.send(std::move(text));
}

// Nothing ready: the select waits, and the branch that becomes ready wins; the deadline branch
// fires when nothing else comes.
TEST(RuntimeSelect, WaitsForFirstReadyBranch) {
  run_co([]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto [tx, rx] = unbounded_channel<std::string>();
    WatchSender<int> cell(0);
    auto cell_rx = cell.subscribe();
    spawn(executor, send_once_waited_for(tx, "frame"));
    auto far = now(executor) + 10s;
    auto first = co_await select(on_recv(rx), on_changed(cell_rx), on_deadline(far, executor));
    EXPECT_EQ(first, (decltype(first)(std::in_place_index<0>, std::optional<std::string>("frame"))));
    auto soon = now(executor) + 1ms;
    auto second = co_await select(on_recv(rx), on_changed(cell_rx), on_deadline(soon, executor));
    EXPECT_EQ(second.index(), 2u);
  }());
}

asio::awaitable<int> first_value(Receiver<int> rx) { co_return (co_await rx.recv()).value_or(-1); }

// A task that ends while the select waits wins with its result, which is then taken: a later join gets none.
// One already ended wins at once.
TEST(RuntimeSelect, JoinBranchTakesTheEndedTasksResult) {
  run_co([]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto [idle_tx, idle_rx] = channel<int>(1);
    auto [tx, rx] = channel<int>(1);
    auto task = spawn(executor, first_value(std::move(rx)));
    spawn(executor, [](Sender<int> tx) -> asio::awaitable<void> {
      co_await yield_until([&] { return tx.waiting_receivers() == 1; });
      (void)co_await tx.send(7);
    }(tx));
    auto ended = co_await select(on_recv(idle_rx), on_join(task));
    EXPECT_EQ(ended, (decltype(ended)(std::in_place_index<1>, 7)));
    EXPECT_EQ(co_await task.join(), std::unexpected(std::string("task result already taken")));

    auto done = spawn(executor, first_value(std::move(idle_rx)));
    (void)co_await idle_tx.send(3);
    co_await yield_until([&] { return done.is_finished(); });
    auto at_once = co_await select(on_join(done), on_deadline(now(executor) + 10s, executor));
    EXPECT_EQ(at_once, (decltype(at_once)(std::in_place_index<0>, 3)));
  }());
}

asio::awaitable<void> select_forever(Receiver<int> rx, std::shared_ptr<bool> reached_end) {
  Interval never_due(co_await asio::this_coro::executor, 1h);
  never_due.poll();
  co_await select(on_recv(rx), on_tick(never_due));
  *reached_end = true;
}

// An abort reaches a task parked in a select, and the channel is still usable afterwards.
TEST(RuntimeSelect, AbortEndsParkedSelect) {
  run_co([]() -> asio::awaitable<void> {
    auto [tx, rx] = channel<int>(1);
    auto reached_end = std::make_shared<bool>(false);
    auto task = spawn(co_await asio::this_coro::executor, select_forever(std::move(rx), reached_end));
    co_await yield_until([&] { return tx.waiting_receivers() == 1; });
    task.abort();
    EXPECT_EQ(co_await task.join(), std::unexpected(std::string("task aborted")));
    EXPECT_FALSE(*reached_end);
    EXPECT_TRUE(tx.is_closed());
  }());
}

// Each receiver has its own cursor; one that falls more than the capacity behind is told how many
// values it missed and goes on with the oldest kept; the end comes after the last value.
TEST(RuntimeBroadcast, LagNoticeThenOldestKept) {
  run_co([]() -> asio::awaitable<void> {
    BroadcastSender<int> sender(/*capacity=*/3);
    auto fast = sender.subscribe();
    auto slow = sender.subscribe();
    EXPECT_EQ(sender.send(1), 2u);
    EXPECT_EQ(co_await fast.recv(), BroadcastEvent<int>(std::in_place_index<0>, 1));
    for (int value = 2; value <= 6; ++value) {
      sender.send(value);
    }
    EXPECT_EQ(co_await slow.recv(), BroadcastEvent<int>(Lagged{3}));
    EXPECT_EQ(co_await slow.recv(), BroadcastEvent<int>(std::in_place_index<0>, 4));
    EXPECT_EQ(co_await fast.recv(), BroadcastEvent<int>(Lagged{2}));  // 2 and 3 were overwritten
    { auto gone = std::move(sender); }
    EXPECT_EQ(co_await slow.recv(), BroadcastEvent<int>(std::in_place_index<0>, 5));
    EXPECT_EQ(co_await slow.recv(), BroadcastEvent<int>(std::in_place_index<0>, 6));
    EXPECT_EQ(co_await slow.recv(), BroadcastEvent<int>(Closed{}));
  }());
}

// The ring holds only what some receiver has yet to take: a session that keeps up must not leave the last
// `capacity` events (some of them large) in memory; a receiver that goes away lets go of its unread values.
TEST(RuntimeBroadcast, HoldsOnlyWhatAReceiverHasYetToTake) {
  BroadcastSender<std::shared_ptr<int>> sender(/*capacity=*/4);
  auto fast = sender.subscribe();
  auto slow = std::make_unique<BroadcastReceiver<std::shared_ptr<int>>>(sender.subscribe());
  std::vector<std::weak_ptr<int>> sent;
  const auto take = [](BroadcastReceiver<std::shared_ptr<int>>& receiver, int count) {
    for (int index = 0; index < count; ++index) {
      ASSERT_TRUE(receiver.try_recv().has_value());
    }
  };
  const auto send = [&](int count) {
    for (int index = 0; index < count; ++index) {
      auto value = std::make_shared<int>(static_cast<int>(sent.size()));
      sent.push_back(value);
      sender.send(std::move(value));
    }
  };
  const auto alive = [&] { return std::ranges::count_if(sent, [](const auto& value) { return !value.expired(); }); };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::size_t held;
  };
  const std::vector<Step> steps{
      {"three sent", [&] { send(3); }, 3},
      {"the fast one took them", [&] { take(fast, 3); }, 3},
      {"the slow one took two", [&] { take(*slow, 2); }, 1},
      {"both took everything", [&] { take(*slow, 1); }, 0},
      // The fast one takes a lag notice and the four kept.
      {"six sent to a slow reader: the capacity bounds it", [&] { send(6); take(fast, 5); }, 4},
      {"the slow one went away", [&] { slow.reset(); }, 0},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(sender.held(), step.held) << step.what;
    EXPECT_EQ(alive(), static_cast<std::ptrdiff_t>(step.held)) << step.what << ": a value nobody will read is still alive";
  }
  EXPECT_EQ(fast.try_recv(), std::nullopt);
}

asio::awaitable<std::vector<int>> follow(WatchReceiver<int> cell) {
  std::vector<int> seen{cell.get()};
  while (co_await cell.changed()) {
    seen.push_back(cell.get());
  }
  co_return seen;
}

// Waiters wake on every change, on other threads too, and learn when the owner is gone; a late
// subscriber sees the current value without waiting.
TEST(RuntimeWatch, WakesWaitersAndEndsWithOwner) {
  asio::io_context context(3);
  run_co(context, []() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    auto cell = std::make_unique<WatchSender<int>>(0);
    auto first = spawn(executor, follow(cell->subscribe()));
    auto second = spawn(executor, follow(cell->subscribe()));
    const auto both_wait = [&] { return cell->waiting_receivers() == 2; };
    co_await yield_until(both_wait);
    cell->send(7);
    co_await yield_until(both_wait);
    cell->modify([](int& value) { value += 1; });
    auto late = cell->subscribe();
    EXPECT_EQ(late.get(), 8);
    EXPECT_FALSE(late.has_changed());
    co_await yield_until(both_wait);
    cell.reset();
    for (auto* task : {&first, &second}) {
      auto seen = co_await task->join();
      EXPECT_EQ(seen.value_or(std::vector<int>{-1}), (std::vector<int>{0, 7, 8}));
    }
  }(), 10s, 3);
}

}  // namespace
}  // namespace kestrune::net
