/*
 * Checks when a startup gate lets held backfill jobs through and in what order, using a manual
 * clock so that its three-second delay passes without real waiting. Each test puts jobs into the
 * gate, opens it with a direct release or by setting a client's view, then reads what arrived at
 * the receiving end of the channel. Timers and coroutines advance only while the fixture polls its
 * context, so a test must run virtual time before it looks at their effects.
 */
#include "streams/catchup_gate.hpp"

#include <chrono>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/runtime/clock.hpp"
#include "net/runtime/task_executor.hpp"
#include "support/log_capture.hpp"

namespace kestrune::streams {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Only the symbol and start id are set, so two jobs of one symbol, such as X 1 and X 2, differ
// just by that id when order is compared.
BackfillJob job(std::string symbol, std::int64_t from_id) {
  return BackfillJob{.symbol = std::move(symbol), .from_id = from_id};
}

types::ViewSub view(std::string symbol) { return types::ViewSub{.symbol = std::move(symbol), .tf_min = 1}; }

// Takes what is queued now and stops at the first empty receive, so it never waits for a job still
// to come.
std::vector<BackfillJob> drain(net::Receiver<BackfillJob>& queue) {
  std::vector<BackfillJob> jobs;
  while (auto next = queue.try_recv()) {
    jobs.push_back(std::move(*next));
  }
  return jobs;
}

class GateTest : public ::testing::Test {
protected:
  GateTest() {
    auto [sender, receiver] = net::unbounded_channel<BackfillJob>();
    queue_.emplace(std::move(receiver));
    gate_ = std::make_shared<CatchupGate>(std::move(sender), net::as_task_executor(context_.get_executor()));
  }
  // The gate's stop is a coroutine, so it has to be spawned and polled here, while the context and
  // the gate still exist.
  ~GateTest() override {
    auto stopping = net::spawn(net::as_task_executor(context_.get_executor()), gate_->stop());
    run_for(1ms);
  }

  // The bound is inclusive and the poll comes before the advance: a span of 2999 ms polls at 0 to
  // 2999 and leaves the clock at 3000 with nothing yet run for that instant.
  void run_for(net::Duration span) {
    for (net::Duration passed{}; passed <= span; passed += 1ms) {
      // A context that ran out of work counts as stopped, and without the restart later polls
      // would run nothing.
      context_.restart();
      context_.poll();
      clock_.advance(1ms);
    }
  }

  asio::io_context context_;
  net::ManualClock clock_ = net::use_manual_clock(context_);
  // Optional so that a test can destroy the receiver while the gate still holds the sender.
  std::optional<net::Receiver<BackfillJob>> queue_;
  std::shared_ptr<CatchupGate> gate_;
  ViewTable views_;
};

// The viewed symbol's jobs go first; the others keep their arrival order.
TEST_F(GateTest, HoldsJobsUntilReleaseThenSendsViewedSymbolsFirst) {
  kestrune::testing::LogCapture log;
  gate_->enqueue_backfill(job("Y", 1));
  gate_->enqueue_backfill(job("X", 1));
  gate_->enqueue_backfill(job("Z", 1));
  gate_->enqueue_backfill(job("X", 2));
  // The priority arrives after all four jobs are held and still reorders them.
  gate_->add_priority("X");
  EXPECT_TRUE(drain(*queue_).empty());
  EXPECT_EQ(gate_->held_jobs().size(), 4U);

  gate_->release();
  EXPECT_EQ(drain(*queue_), (std::vector{job("X", 1), job("X", 2), job("Y", 1), job("Z", 1)}));
  // After the release a job passes at once; a second release does nothing and logs nothing.
  gate_->enqueue_backfill(job("Q", 1));
  gate_->release();
  EXPECT_EQ(drain(*queue_), std::vector{job("Q", 1)});
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"info kbw_lib::reliability::gate startup catch-up released (4 backfills queued)"});
}

TEST_F(GateTest, AnEmptyReleaseStillLogsAndAClosedQueueDropsJobs) {
  kestrune::testing::LogCapture log;
  queue_.reset();  // the backfill task is gone
  gate_->enqueue_backfill(job("A", 1));
  gate_->release();
  gate_->enqueue_backfill(job("B", 1));
  // The count is of jobs held at the release, so it reads 1 although no receiver is left to take
  // that job.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"info kbw_lib::reliability::gate startup catch-up released (1 backfills queued)"});
}

TEST_F(GateTest, FirstViewReleasesThreeSecondsLaterOnce) {
  gate_->enqueue_backfill(job("A", 1));
  set_view(*gate_, views_, "desktop", view("A"));
  set_view(*gate_, views_, "phone", view("B"));  // a second view starts no second release
  run_for(2999ms);
  EXPECT_FALSE(gate_->released());
  // The first poll of this run happens at 3000 ms, exactly when the release is due.
  run_for(2ms);
  EXPECT_TRUE(gate_->released());
  EXPECT_EQ(drain(*queue_), std::vector{job("A", 1)});
}

TEST_F(GateTest, WaitReleasedCompletesOnReleaseAndAtOnceAfterIt) {
  auto executor = net::as_task_executor(context_.get_executor());
  auto early = net::spawn(executor, gate_->wait_released());
  run_for(5ms);
  EXPECT_FALSE(early.is_finished());
  gate_->release();
  // The release alone does not resume the waiting coroutine; the context must be polled before the
  // task can finish.
  run_for(1ms);
  EXPECT_TRUE(early.is_finished());
  auto late = net::spawn(executor, gate_->wait_released());
  run_for(1ms);
  EXPECT_TRUE(late.is_finished());
}

// Each client has its own view; clearing one leaves the other, and the priority set keeps both symbols.
TEST_F(GateTest, ViewsOfClientsAreKeptApart) {
  set_view(*gate_, views_, "desktop", view("A"));
  set_view(*gate_, views_, "remote-1", view("B"));
  set_view(*gate_, views_, "desktop", view("C"));
  EXPECT_EQ(views_.snapshot(), (std::vector<std::pair<std::string, types::ViewSub>>{{"desktop", view("C")},
                                                                                    {"remote-1", view("B")}}));
  set_view(*gate_, views_, "remote-1", std::nullopt);
  EXPECT_EQ(views_.snapshot(), (std::vector<std::pair<std::string, types::ViewSub>>{{"desktop", view("C")}}));
  // Z is queued ahead of B, so B can come out first only if its priority outlived the cleared
  // view.
  gate_->enqueue_backfill(job("Z", 1));
  gate_->enqueue_backfill(job("B", 1));
  gate_->release();
  EXPECT_EQ(drain(*queue_), (std::vector{job("B", 1), job("Z", 1)}));
}

// Views, the release and new jobs from several threads at once: every job arrives exactly once, and no job
// slips in between the take-out and the switch to direct sending (TSan watches the locks).
TEST_F(GateTest, ConcurrentViewsReleaseAndEnqueuesLoseNothing) {
  constexpr int jobs_per_thread = 2000;
  std::vector<std::thread> threads;
  for (int worker = 0; worker < 3; ++worker) {
    threads.emplace_back([&, worker] {
      for (int index = 0; index < jobs_per_thread; ++index) {
        gate_->enqueue_backfill(job(fmt::format("S{}", worker), index));
        if (index % 100 == 0) {
          set_view(*gate_, views_, fmt::format("client{}", worker), view(fmt::format("S{}", worker)));
        }
      }
    });
  }
  threads.emplace_back([&] {
    // Offers the workers a chance to run first, but the test holds for any interleaving, even a
    // release before the first job.
    std::this_thread::yield();
    gate_->release();
  });
  for (auto& thread : threads) {
    thread.join();
  }
  // The context is not polled while the threads run, so the views' delayed release cannot fire;
  // the gate was opened by the thread above, and this repeated call must neither resend nor lose a
  // job.
  gate_->release();
  EXPECT_EQ(drain(*queue_).size(), 3U * jobs_per_thread);
  EXPECT_EQ(gate_->held_jobs().size(), 0U);
}

}  // namespace
}  // namespace kestrune::streams
