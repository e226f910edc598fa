#include "net/runtime/channel.hpp"

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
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

asio::awaitable<int> send_all(Sender<std::string> out, int count) {
  int sent = 0;
  for (int index = 0; index < count; ++index) {
    if (!co_await out.send(std::to_string(index))) {
      break;
    }
    ++sent;
  }
  co_return sent;
}

// A full channel holds the sender until the receiver takes something: nothing is dropped or reordered.
TEST(RuntimeChannel, BoundedSendWaitsWhileFull) {
  run_co([]() -> asio::awaitable<void> {
    auto [tx, rx] = channel<std::string>(2);
    auto producer = spawn(co_await asio::this_coro::executor, send_all(tx, 5));
    co_await yield_until([&] { return rx.waiting_senders() == 1; });
    EXPECT_EQ(rx.size(), 2u) << "the sender went past the capacity";
    EXPECT_FALSE(producer.is_finished());
    std::string taken = "0";
    EXPECT_EQ(tx.try_send(std::move(taken)), SendStatus::full);
    EXPECT_EQ(taken, "0") << "a refused value must stay with the caller";
    std::vector<std::string> got;
    for (int index = 0; index < 5; ++index) {
      got.push_back(*co_await rx.recv());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(co_await producer.join(), 5);
  }());
}

// A channel of lists counts its room in elements: one more list goes in while any room is left, however long,
// and the room comes back as lists are taken.
TEST(RuntimeChannel, ListsTakeRoomForEachElement) {
  auto [tx, rx] = channel<std::vector<int>>(10);
  const auto send = [&tx](std::size_t length) {
    std::vector<int> list(length, 1);
    return tx.try_send(std::move(list));
  };
  EXPECT_EQ(send(6), SendStatus::sent);
  EXPECT_EQ(send(6), SendStatus::sent) << "4 left: a longer list still goes in";
  EXPECT_EQ(send(0), SendStatus::full) << "12 of 10 taken; an empty list takes one";
  EXPECT_EQ(rx.try_recv()->size(), 6U);
  EXPECT_EQ(send(3), SendStatus::sent);
  EXPECT_EQ(send(1), SendStatus::sent);
  EXPECT_EQ(send(1), SendStatus::full) << "10 of 10 taken";
  for (const std::size_t length : {6U, 3U, 1U}) {
    EXPECT_EQ(rx.try_recv()->size(), length);
  }
  EXPECT_EQ(send(25), SendStatus::sent) << "a list longer than the whole channel goes into an empty one";
  EXPECT_EQ(send(1), SendStatus::full);
}

// The receiver drains what was sent before the last sender went away, then sees the end.
TEST(RuntimeChannel, EndsAfterDrainWhenLastSenderGoes) {
  run_co([]() -> asio::awaitable<void> {
    auto [tx, rx] = unbounded_channel<int>();
    {
      auto second = tx;
      EXPECT_TRUE(second.send(1));
    }
    EXPECT_TRUE(tx.send(2));
    { auto gone = std::move(tx); }
    EXPECT_EQ(co_await rx.recv(), 1);
    EXPECT_EQ(co_await rx.recv(), 2);
    EXPECT_EQ(co_await rx.recv(), std::nullopt);
    EXPECT_TRUE(rx.is_ended());
  }());
}

asio::awaitable<std::optional<int>> receive_one(Receiver<int> rx) { co_return co_await rx.recv(); }

// A waiting receiver is woken by the end of the channel, not left hanging.
TEST(RuntimeChannel, WaitingReceiverSeesEnd) {
  run_co([]() -> asio::awaitable<void> {
    auto [tx, rx] = channel<int>(4);
    auto waiting = spawn(co_await asio::this_coro::executor, receive_one(std::move(rx)));
    co_await yield_until([&] { return tx.waiting_receivers() == 1; });
    { auto gone = std::move(tx); }
    auto result = co_await waiting.join();
    EXPECT_EQ(result.value_or(std::optional<int>(-1)), std::nullopt);
  }());
}

// Closing by the receiver fails senders at once (also a blocked one) and keeps what was buffered.
TEST(RuntimeChannel, ReceiverCloseFailsSendersKeepsBuffer) {
  run_co([]() -> asio::awaitable<void> {
    auto [tx, rx] = channel<std::string>(1);
    auto producer = spawn(co_await asio::this_coro::executor, send_all(tx, 3));
    co_await yield_until([&] { return rx.waiting_senders() == 1; });
    rx.close();
    EXPECT_EQ(co_await producer.join(), 1);
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(co_await tx.send("late"));
    EXPECT_EQ(co_await rx.recv(), "0");
    EXPECT_EQ(co_await rx.recv(), std::nullopt);
  }());
}

// Many senders on several threads: every value arrives exactly once.
TEST(RuntimeChannel, ManyProducersAcrossThreads) {
  asio::io_context context(4);
  run_co(context, []() -> asio::awaitable<void> {
    auto [tx, rx] = channel<std::string>(8);
    auto executor = co_await asio::this_coro::executor;
    std::vector<JoinHandle<int>> producers;
    for (int index = 0; index < 8; ++index) {
      producers.push_back(spawn(executor, send_all(tx, 500)));
    }
    { auto gone = std::move(tx); }
    std::size_t received = 0;
    while (auto value = co_await rx.recv()) {
      ++received;
    }
    EXPECT_EQ(received, 8u * 500u);
    for (auto& producer : producers) {
      EXPECT_EQ(co_await producer.join(), 500);
    }
  }(), 20s, 4);
}

asio::awaitable<void> hold_until_cancelled(Sender<int> out) {
  asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
  (void)co_await never.async_wait(asio::use_awaitable);
}

// A context ended while one task waits on a channel and another holds its sender: the sender's task goes
// with its timer, after the strands have shut down, so its wake destroys the waiting task's frame, and with
// it the receiver, at once. That must not need the channel lock the sender's end still holds.
TEST(RuntimeChannel, EndingAContextWithAWaitingReceiverDoesNotDeadlock) {
  // Shared with the thread, which a deadlock would leave running past the test.
  auto ended = std::make_shared<std::promise<void>>();
  auto ended_future = ended->get_future();
  std::thread([ended] {
    {
      asio::io_context context;
      // The timer service first, the strands after it: services shut down newest first.
      { asio::steady_timer registers_timers(context); }
      auto [tx, rx] = channel<int>(1);
      asio::co_spawn(as_task_executor(context.get_executor()), receive_one(std::move(rx)), asio::detached);
      asio::co_spawn(as_task_executor(context.get_executor()), hold_until_cancelled(std::move(tx)), asio::detached);
      context.poll();
    }
    ended->set_value();
  }).detach();
  ASSERT_EQ(ended_future.wait_for(10s), std::future_status::ready) << "ending the context deadlocked";
}

}  // namespace
}  // namespace kestrune::net
