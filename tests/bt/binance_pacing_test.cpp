// How the trainer's Binance client shares one instance among calls: the statistics spacing, four permits that a
// head gives back, the offline switch, what an abandoned call leaves behind, and the address sent as built.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "adapters/binance/binance_futures_stats.hpp"
#include "bt/binance/binance_client.hpp"
#include "bt/binance_rig.hpp"
#include "bt/offline_scope.hpp"
#include "fakes/fake_server.hpp"
#include "fakes/loopback_acceptor.hpp"
#include "net/use_tuple.hpp"

namespace kestrune::bt::binance_rig {
namespace binance_pacing_test {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The kind of address whose requests the client spaces out; klines addresses are not held back.
std::string statistics_url() {
  return adapters::binance_futures_stat_url({.symbol = "BTCUSDT", .period = "5m", .window = {.limit = 30}});
}

// Answers only as many requests as the test lets through; the others wait, each on a server thread.
class HeldAnswers {
public:
  HeldAnswers() {
    server_.on("/fapi/v1/klines", [this](const net::ServerRequest&) {
      std::unique_lock lock(mutex_);
      // Counted before the wait, so arrived() includes requests that are still held.
      ++arrived_;
      // Waiting on a count and not on a bare signal means that an answer allowed before its
      // request arrives is not lost.
      changed_.wait(lock, [this] { return let_through_ > 0; });
      --let_through_;
      // An empty array is still a readable page, so a released call ends in success.
      return fakes::FakeReply{.body = "[]"};
    });
  }
  // Lets go of handlers still held when a test ends early; otherwise each would block its server
  // thread. The number only has to exceed the requests a test can make.
  ~HeldAnswers() { let_through(1000); }
  void let_through(int answers) {
    {
      std::lock_guard lock(mutex_);
      let_through_ += answers;
    }
    // Wakes all waiters because one call may allow several answers; those that find the count at 0
    // wait again.
    changed_.notify_all();
  }
  int arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }
  std::string url() const { return server_.http_base() + "/fapi/v1/klines?symbol=BTCUSDT&interval=1m"; }

private:
  // Each held request occupies a thread. With five calls, six threads make sure that a fifth
  // request sent too early would be seen and not queue unnoticed behind the four.
  fakes::FakeServer server_{{.tls = false, .threads = 6}};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  int let_through_ = 0;
};

// Writes a success head and the start of its body, then nothing until the client leaves.
class StalledBodies {
public:
  int heads() const { return heads_.load(); }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.port()) + "/fapi/v1/klines?symbol=BTCUSDT";
  }

private:
  asio::awaitable<void> session(asio::ip::tcp::socket socket) {
    asio::streambuf request;
    // The tuple form returns the error code as a value, so a client that leaves early ends the
    // session without an exception.
    auto [read_ec, read] = co_await asio::async_read_until(socket, request, "\r\n\r\n", net::use_tuple);
    if (read_ec) {
      co_return;
    }
    // The head promises 1000 bytes and four follow, so the client has a complete head and goes on
    // waiting for the body.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n[[1,";
    auto [write_ec, written] = co_await asio::async_write(socket, asio::buffer(head), net::use_tuple);
    if (write_ec) {
      co_return;
    }
    // Raised once the write has ended, which can be slightly before the client has read the head.
    ++heads_;
    // Waits for the client to hang up, the body never finished.
    co_await asio::async_read_until(socket, request, "never", net::use_tuple);
  }

  // Declared before the acceptor, so it exists before the first session and outlives the acceptor.
  std::atomic<int> heads_{0};
  fakes::LoopbackAcceptor acceptor_{[this](asio::ip::tcp::socket socket) { return session(std::move(socket)); },
                                    std::chrono::seconds(120)};
};

// The spacing belongs to an instance, not to the process or to a call: two instances both send at
// 0, and a retry takes a new turn. Its "retry-after" of 0 leaves the spacing as the only possible
// cause of the 340 ms.
TEST(BinancePacing, StatisticsRequestsOfOneInstanceLeave340MsApart) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> calls;  // on which of two instances, to which address
    std::vector<fakes::FakeReply> statistics_script;
    std::vector<int> sent_at_ms;  // ascending
  };
  const Case cases[] = {
      {"two on one instance", {{0, statistics_url()}, {0, statistics_url()}}, {}, {0, 340}},
      {"three on one instance", {{0, statistics_url()}, {0, statistics_url()}, {0, statistics_url()}}, {},
       {0, 340, 680}},
      {"one on each instance", {{0, statistics_url()}, {1, statistics_url()}}, {}, {0, 0}},
      {"a kline call beside them is not held", {{0, statistics_url()}, {0, statistics_url()}, {0, klines_url()}},
       {}, {0, 0, 340}},
      {"a retry waits its turn too", {{0, statistics_url()}}, {fakes::FakeReply{.status = 429, .headers = {{"retry-after", "0"}}}},
       {0, 340}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    BinanceRig rig;
    rig.fake.script("/futures/data/openInterestHist", test.statistics_script);
    // The rig keeps a copy of each client it makes, so waits on the second instance count as
    // parked too.
    const BinanceClient instances[] = {rig.client, rig.new_client()};
    for (const auto& [instance, url] : test.calls) {
      rig.start(instances[instance], url, true);
    }
    std::vector<int> sent_at_ms;
    // A step of 10 ms lands exactly on 340 and 680; the default step of a second would note both
    // late.
    for (const auto at : rig.run_out(10ms)) {
      sent_at_ms.push_back(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(at).count()));
    }
    EXPECT_EQ(sent_at_ms, test.sent_at_ms);
    for (const auto& call : rig.calls) {
      ASSERT_TRUE(call->done());
      EXPECT_TRUE(call->answer->has_value()) << call->answer->error();
    }
  }
}

TEST(BinancePacing, AFifthCallSendsOnlyOnceAnEarlierOneHasItsHead) {
  BinanceRig rig;
  HeldAnswers held;
  for (int n = 0; n < 5; ++n) {
    rig.start(rig.client, held.url(), true);
  }
  // Both halves are needed: four requests held at the server, and the fifth call already in line
  // for a permit.
  ASSERT_TRUE(rig.wait_for([&] { return held.arrived() == 4 && rig.client.permits.waiting() == 1; }));
  // Gives a wrongly sent fifth request time to arrive before the count is read again.
  rig.settle();
  EXPECT_EQ(held.arrived(), 4) << "a fifth request went out while four waited for their heads";
  // One answer brings one head, which frees one permit, and that is enough for the fifth request.
  held.let_through(1);
  ASSERT_TRUE(rig.wait_for([&] { return held.arrived() == 5; }));
  EXPECT_EQ(rig.client.permits.waiting(), 0u);
  // Five requests less the one already answered leaves four.
  held.let_through(4);
  ASSERT_TRUE(rig.wait_for([&] { return rig.all_done(); }));
  EXPECT_EQ(rig.client.permits.available(), binance_permits);
}

TEST(BinancePacing, ASlowBodyHoldsNoPermit) {
  BinanceRig rig;
  StalledBodies peer;
  // More calls than permits: if a permit were kept until the body ended, only four heads would
  // ever be written.
  for (int n = 0; n < 6; ++n) {
    rig.start(rig.client, peer.url(), true);
  }
  // Six heads through four permits: each was given back at its head, the bodies all still unread. The last
  // heads reach the client a moment after the peer wrote them.
  ASSERT_TRUE(rig.wait_for([&] { return peer.heads() == 6 && rig.client.permits.available() == binance_permits; }));
  // The call has its head but not its body, so the permits came back before any call's end.
  EXPECT_FALSE(rig.calls.front()->done());
}

TEST(BinancePacing, AnAbandonedCallGivesBackItsPermitAndItsPlace) {
  struct Case {
    const char* name;
    int abandoned;      // which of five calls, the fifth in line behind four waiting for their heads
    int sent_after;     // requests that reached the server once it was abandoned
  };
  // Call 0 is among the four at the server, so its permit passes to the fifth and five requests
  // arrive. Call 4 has sent nothing, so the count stays at four and only the line gets shorter.
  const Case cases[] = {
      {"waiting for its head: the fifth takes its permit", 0, 5},
      {"in line for a permit: no one waits any more", 4, 4},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    BinanceRig rig;
    HeldAnswers held;
    for (int n = 0; n < 5; ++n) {
      rig.start(rig.client, held.url(), true);
    }
    ASSERT_TRUE(rig.wait_for([&] { return held.arrived() == 4 && rig.client.permits.waiting() == 1; }));
    rig.calls[test.abandoned]->task->abort();
    // An aborted call never stores an answer, so done() would stay false; the end of its task is
    // what can be waited for.
    ASSERT_TRUE(rig.wait_for([&] { return rig.calls[test.abandoned]->task->is_finished(); }));
    ASSERT_TRUE(rig.wait_for([&] { return held.arrived() == test.sent_after && rig.client.permits.waiting() == 0; }));
    // The handler of an abandoned request may still be waiting and uses up an answer like the
    // others, so five are allowed, not four.
    held.let_through(5);
    ASSERT_TRUE(rig.wait_for([&] {
      for (const auto& call : rig.calls) {
        if (!call->task->is_finished()) {
          return false;
        }
      }
      return true;
    }));
    EXPECT_EQ(rig.client.permits.available(), binance_permits);
  }
}

TEST(BinancePacing, AnAbandonedStatisticsWaitGivesBackTheLock) {
  BinanceRig rig;
  auto& first = rig.start(rig.client, statistics_url(), true);
  ASSERT_TRUE(rig.wait_for([&] { return first.done(); }));
  auto& waiting = rig.start(rig.client, statistics_url(), true);
  // One sleeper means that the second call is waiting out the spacing, which it does while holding
  // the lock.
  ASSERT_TRUE(rig.wait_for([&] { return rig.clock().sleepers() == 1; }));
  EXPECT_TRUE(rig.client.futures_data_next->lock.locked());
  waiting.task->abort();
  ASSERT_TRUE(rig.wait_for([&] { return waiting.task->is_finished(); }));
  EXPECT_FALSE(rig.client.futures_data_next->lock.locked());
  // The next one still keeps the spacing from the last that left.
  rig.calls.erase(rig.calls.begin() + 1);
  // The aborted call was taken out of the list first, because run_out waits until every listed
  // call has an answer.
  rig.start(rig.client, statistics_url(), true);
  // The first request left at 0 and the new one leaves at 340 ms. The abandoned wait took no turn,
  // or this would be 680.
  std::vector<net::Duration> expected{0ms, 340ms};
  EXPECT_EQ(rig.run_out(10ms), expected);
}

TEST(BinancePacing, OfflineEveryCallFailsAtOnceAndSendsNothing) {
  struct Case {
    const char* name;
    bool missing_ok;
    bool as_json;
  };
  const Case cases[] = {{"binance_get, missing_ok", true, false},
                        {"binance_get", false, false},
                        {"binance_get_json", false, true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    BinanceRig rig;
    const OfflineScope offline;
    // Kept because the error text must repeat the address exactly.
    const auto url = klines_url();
    const auto& call = rig.start(rig.client, url, test.missing_ok, test.as_json);
    ASSERT_TRUE(rig.wait_for([&] { return call.done(); }));
    ASSERT_FALSE(call.answer->has_value());
    EXPECT_EQ(call.answer->error(), "offline mode: not fetching " + url);
    // Ending at virtual time 0 shows that no back-off or spacing was waited for.
    EXPECT_EQ(call.ended, 0ms);
    rig.settle();
    EXPECT_EQ(rig.fake.server().requests().size(), 0u);
  }
}

// The switch is read once a call: one already past it runs to its end, retries included.
TEST(BinancePacing, ACallPastTheOfflineCheckStillRetries) {
  BinanceRig rig;
  rig.fake.script("/fapi/v1/klines", {fakes::FakeReply{.status = 503, .body = "busy"}});
  const auto& call = rig.start(rig.client, klines_url(), true);
  // One sleeper means that the 503 has come and the call is in its back-off, so it has already
  // read the switch when the scope below begins.
  ASSERT_TRUE(rig.wait_for([&] { return rig.clock().sleepers() == 1; }));
  const OfflineScope offline;
  // The second entry is the retry, sent after the back-off of 1 s although the switch is on by
  // then.
  const std::vector<net::Duration> expected{0s, 1s};
  EXPECT_EQ(rig.run_out(), expected);
  ASSERT_TRUE(call.done());
  EXPECT_TRUE(call.answer->has_value() && call.answer->value().has_value());
}

TEST(BinancePacing, AQueryValueArrivesAsItWasEncoded) {
  BinanceRig rig;
  // These characters have a meaning in an address: unencoded, "&" would end the value and "#"
  // would cut off the rest of the query.
  const auto& call = rig.start(rig.client, klines_url("A&B/#?"), true);
  rig.run_out();
  ASSERT_TRUE(call.done());
  EXPECT_TRUE(call.answer->has_value()) << "Binance refuses the symbol with a 400: no value";
  const auto requests = rig.fake.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  // Looks at the target as it was sent, so decoding or encoding it a second time on the way would
  // show; the next check decodes it back to the symbol.
  EXPECT_NE(requests[0].target.find("symbol=A%26B%2F%23%3F&interval=1m"), std::string::npos) << requests[0].target;
  EXPECT_EQ(fakes::query_value(requests[0], "symbol"), "A&B/#?");
}

}  // namespace binance_pacing_test
}  // namespace kestrune::bt::binance_rig
