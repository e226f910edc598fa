#include "streams/supervisor.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_stream_hub.hpp"
#include "fakes/fake_venue.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/task.hpp"
#include "net/runtime/task_executor.hpp"

namespace kestrune::streams {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using fakes::FakeStreamHub;
using fakes::FakeVenue;
using fakes::StreamScript;
using types::StreamState;
using types::VenueId;

// The wall clock of the supervisor, moving with the runtime's manual clock.
class FollowingClock final : public types::Clock {
public:
  explicit FollowingClock(net::ManualClock clock) : clock_(clock), start_(clock.now()) {}
  std::int64_t now_ms() const override {
    return start_ms + std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start_).count();
  }
  static constexpr std::int64_t start_ms = 1'700'000'000'000;

private:
  net::ManualClock clock_;
  net::SteadyTime start_;
};

std::vector<std::string> symbols(std::size_t count, std::string_view prefix = "S") {
  std::vector<std::string> names;
  for (std::size_t index = 0; index < count; ++index) {
    names.push_back(fmt::format("{}{}USDT", prefix, index));
  }
  return names;
}

struct RigOptions {
  std::size_t ingest_capacity = 100000;  // in trades
  bool market = true;                    // false: no market supervisor; the test starts a group itself
};

// One perpetual market supervisor on virtual time: every step runs what is ready, then moves the clock 1 ms.
class SupervisorRig {
public:
  explicit SupervisorRig(std::shared_ptr<FakeVenue> venue, RigOptions options = {})
      : venue_(std::move(venue)),
        hub_(std::make_shared<FakeStreamHub>(std::vector<std::shared_ptr<adapters::Venue>>{venue_},
                                             options.ingest_capacity)),
        start_(clock_.now()) {
    if (options.market) {
      market_.emplace(
          net::spawn(executor(), Supervisor::run_market(hub_, venue_, false, hub_->watch_symbols(), wall_)));
    }
  }
  ~SupervisorRig() {
    // Every task ends before the context goes, so no frame is left behind.
    hub_->watch({});
    run_for(1s);
    if (market_) {
      market_->abort();
    }
    if (group_) {
      group_->abort();
    }
    run_for(1s);
  }

  // One group as a market supervisor runs it; its end lands in group_end().
  void start_group(std::vector<std::string> symbols) {
    auto group = Supervisor::run_group(hub_, venue_, false, std::move(symbols), wall_);
    group_.emplace(net::spawn(executor(), keep_end(std::move(group), &group_end_)));
  }
  const std::optional<GroupEnd>& group_end() const { return group_end_; }

  template <typename Done>
  bool run_until(Done done, net::Duration limit = 120s) {
    for (net::Duration passed{};; passed += 1ms) {
      context_.restart();
      context_.poll();
      if (done()) {
        return true;
      }
      if (passed >= limit) {
        return false;
      }
      clock_.advance(1ms);
    }
  }
  void run_for(net::Duration span) {
    run_until([] { return false; }, span);
  }
  bool run_until_calls(std::size_t count, net::Duration limit = 120s) {
    return run_until([&] { return venue_->calls().size() >= count; }, limit);
  }

  std::int64_t ms_since_start(net::SteadyTime at) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - start_).count();
  }
  asio::any_io_executor executor() { return net::as_task_executor(context_.get_executor()); }
  void abort_market() { market_->abort(); }
  FakeStreamHub& hub() { return *hub_; }
  FakeVenue& venue() { return *venue_; }

  std::optional<types::StreamStatus> entry(std::string_view symbol) const {
    for (auto& status : hub_->streams().snapshot()) {
      if (status.symbol == symbol) {
        return status;
      }
    }
    return std::nullopt;
  }

private:
  static asio::awaitable<void> keep_end(asio::awaitable<GroupEnd> group, std::optional<GroupEnd>* end) {
    *end = co_await std::move(group);
  }

  asio::io_context context_;
  net::ManualClock clock_ = net::use_manual_clock(context_);
  FollowingClock wall_{clock_};
  std::shared_ptr<FakeVenue> venue_;
  std::shared_ptr<FakeStreamHub> hub_;
  net::SteadyTime start_;
  std::optional<net::JoinHandle<void>> market_;
  std::optional<net::JoinHandle<void>> group_;
  std::optional<GroupEnd> group_end_;
};

std::vector<types::Trade> numbered_trades(std::int64_t count) {
  std::vector<types::Trade> trades;
  for (std::int64_t id = 1; id <= count; ++id) {
    trades.push_back({.symbol = "S0USDT", .px = 10.0 + static_cast<double>(id), .sz = 1, .ts = 1000 + id, .id = id});
  }
  return trades;
}

// Takes every batch waiting in the hub's ingest, its trades appended to `into`.
void drain(FakeStreamHub& hub, types::TradeBatch& into) {
  while (auto batch = hub.ingested().try_recv()) {
    into.insert(into.end(), batch->begin(), batch->end());
  }
}

// Runs the rig until the ingest has taken `count` trades in all, gathered into `into`.
bool ingest_until(SupervisorRig& rig, std::size_t count, types::TradeBatch& into) {
  return rig.run_until(
      [&] {
        drain(rig.hub(), into);
        return into.size() >= count;
      },
      5s);
}

// One market supervisor per venue and served market: a venue with both markets streams each on its own.
TEST(Supervisor, StartRunsEveryServedMarket) {
  asio::io_context context;
  auto clock = net::use_manual_clock(context);
  FollowingClock wall(clock);
  auto both = std::make_shared<FakeVenue>(VenueId::binance, 200);
  both->set_serves_spot(true);
  auto perp_only = std::make_shared<FakeVenue>(VenueId::mexc, 50);
  auto hub = std::make_shared<FakeStreamHub>(std::vector<std::shared_ptr<adapters::Venue>>{both, perp_only});
  hub->watch({"BTCUSDT"});
  Supervisor::start(net::as_task_executor(context.get_executor()), hub, wall);
  const auto run_for = [&](net::Duration span) {
    for (net::Duration passed{}; passed < span; passed += 1ms) {
      context.restart();
      context.poll();
      clock.advance(1ms);
    }
  };
  run_for(2s);
  const auto both_calls = both->calls();
  ASSERT_EQ(both_calls.size(), 2U);
  EXPECT_NE(both_calls[0].spot, both_calls[1].spot);
  ASSERT_EQ(perp_only->calls().size(), 1U);
  EXPECT_FALSE(perp_only->calls()[0].spot);
  EXPECT_EQ(hub->streams().snapshot().size(), 3U) << "one entry per source and symbol";
  // The supervisors end with the watched-symbols cell; its last change stops every group first.
  hub->watch({});
  run_for(1s);
  EXPECT_TRUE(both->calls()[0].ended && both->calls()[1].ended && perp_only->calls()[0].ended);
  hub->close_watch();
  run_for(10ms);
}

// The owner of a market supervisor stops its streams by aborting it: its groups are aborted with it and
// report their streams down.
TEST(Supervisor, AbortingTheMarketSupervisorStopsItsGroups) {
  SupervisorRig rig(std::make_shared<FakeVenue>(VenueId::binance, 2));
  rig.hub().watch(symbols(3));
  ASSERT_TRUE(rig.run_until_calls(2, 10s));
  rig.abort_market();
  rig.run_for(10ms);
  for (const auto& call : rig.venue().calls()) {
    EXPECT_TRUE(call.ended);
  }
  EXPECT_EQ(rig.hub().downs().size(), 2U);
}

struct GroupingCase {
  std::string_view name;
  VenueId venue;
  std::size_t chunk;
  std::size_t watched;
  std::vector<std::size_t> sizes;
  std::vector<std::int64_t> started_ms;  // the venue's stagger, then 250 ms between groups
};

// Groups are cut in watch-list order at the venue's chunk size and started one after another.
TEST(Supervisor, SplitsWatchedSymbolsIntoGroupsStartedApart) {
  const GroupingCase cases[] = {
      {"bybit_by_50", VenueId::bybit, 50, 120, {50, 50, 20}, {150, 400, 650}},
      {"binance_by_200", VenueId::binance, 200, 120, {120}, {0}},
      {"kucoin_last_group_of_one", VenueId::kucoin, 50, 201, {50, 50, 50, 50, 1}, {1050, 1300, 1550, 1800, 2050}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SupervisorRig rig(std::make_shared<FakeVenue>(test.venue, test.chunk));
    const auto watched = symbols(test.watched);
    rig.hub().watch(watched);
    ASSERT_TRUE(rig.run_until_calls(test.sizes.size(), 10s));
    rig.run_for(1s);
    const auto calls = rig.venue().calls();
    ASSERT_EQ(calls.size(), test.sizes.size()) << "no further groups";
    std::size_t offset = 0;
    for (std::size_t index = 0; index < calls.size(); ++index) {
      EXPECT_EQ(calls[index].symbols, std::vector<std::string>(watched.begin() + offset,
                                                               watched.begin() + offset + test.sizes[index]));
      EXPECT_EQ(rig.ms_since_start(calls[index].started), test.started_ms[index]);
      offset += test.sizes[index];
    }
  }
}

// A chunk size of 0 would cut no group at all: the market supervisor refuses to start.
TEST(Supervisor, ZeroChunkSizeStartsNoStream) {
  SupervisorRig rig(std::make_shared<FakeVenue>(VenueId::okx, 0));
  rig.hub().watch(symbols(3));
  rig.run_for(3s);
  EXPECT_TRUE(rig.venue().calls().empty());
}

// Connecting marks the group live and asks for its gaps before its first trade reaches the ingest; the trades
// then reach it in order.
TEST(Supervisor, ConnectedGroupGoesLiveBeforeItsTradesAreIngested) {
  const auto trades = numbered_trades(3);
  auto venue = std::make_shared<FakeVenue>(VenueId::binance, 200, [&](const auto&, std::size_t) {
    return StreamScript{.connect = true, .trades = trades};
  });
  SupervisorRig rig(venue);
  rig.hub().watch(symbols(2));
  types::TradeBatch ingested;
  ASSERT_TRUE(ingest_until(rig, trades.size(), ingested));
  EXPECT_EQ(ingested, trades);
  for (const auto& symbol : symbols(2)) {
    auto status = rig.entry(symbol);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, StreamState::live);
    EXPECT_EQ(status->note, "");
    EXPECT_EQ(status->reconnects, 0U);
  }
  EXPECT_EQ(rig.hub().gap_fills(), (std::vector<FakeStreamHub::GapFill>{{0, "S0USDT", StreamState::live, 0},
                                                                        {0, "S1USDT", StreamState::live, 0}}));
}

// A full ingest holds the session where it is; with room again it goes on: no trade lost, none reordered.
TEST(Supervisor, FullIngestHoldsTheSession) {
  const auto trades = numbered_trades(10);
  auto venue = std::make_shared<FakeVenue>(VenueId::binance, 200, [&](const auto&, std::size_t) {
    return StreamScript{.connect = true, .trades = trades};
  });
  SupervisorRig rig(venue, {.ingest_capacity = 3});
  rig.hub().watch({"S0USDT"});
  ASSERT_TRUE(rig.run_until([&] { return rig.hub().ingested().waiting_senders() == 1; }, 5s));
  rig.run_for(2s);
  EXPECT_EQ(rig.hub().ingested().size(), 3U) << "one trade a batch, three trades of room";
  EXPECT_EQ(rig.hub().ingested().waiting_senders(), 1U);
  ASSERT_EQ(rig.venue().calls().size(), 1U);
  EXPECT_FALSE(rig.venue().calls()[0].ended);
  types::TradeBatch ingested;
  ASSERT_TRUE(ingest_until(rig, trades.size(), ingested));
  EXPECT_EQ(ingested, trades);
  EXPECT_EQ(rig.venue().calls().size(), 1U);
}

struct ClosedIngestCase {
  std::string_view name;
  std::size_t ingest_capacity;
  bool close_before_start;  // else once the session waits for room
};

// A closed ingest ends the session without error and its group as ingest_closed: the stream is reported
// down, the entries stay as they were (no "stream down" step), and nothing reconnects.
TEST(Supervisor, ClosedIngestEndsTheGroup) {
  const ClosedIngestCase cases[] = {
      {"closed_before_the_first_trade", 100000, true},
      {"closed_while_the_session_waits_for_room", 1, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto venue = std::make_shared<FakeVenue>(VenueId::binance, 200, [](const auto&, std::size_t) {
      return StreamScript{.connect = true, .trades = numbered_trades(5)};
    });
    SupervisorRig rig(venue, {.ingest_capacity = test.ingest_capacity, .market = false});
    rig.hub().watch({"S0USDT"});
    if (test.close_before_start) {
      rig.hub().ingested().close();
    }
    rig.start_group({"S0USDT"});
    if (!test.close_before_start) {
      ASSERT_TRUE(rig.run_until([&] { return rig.hub().ingested().waiting_senders() == 1; }, 5s));
      rig.hub().ingested().close();
    }
    ASSERT_TRUE(rig.run_until([&] { return rig.group_end().has_value(); }, 5s));
    EXPECT_EQ(*rig.group_end(), GroupEnd::ingest_closed);
    rig.run_for(5s);
    const auto calls = rig.venue().calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_TRUE(calls[0].ended);
    EXPECT_EQ(rig.hub().downs(), (std::vector<FakeStreamHub::Down>{{0, {"S0USDT"}}}));
    EXPECT_EQ(rig.entry("S0USDT")->state, StreamState::live);
    EXPECT_EQ(rig.entry("S0USDT")->note, "");
  }
}

// A new symbol gets a group of its own while the running sessions stay up; a group whose symbols all left
// is stopped and reported down, and the others keep running.
TEST(Supervisor, WatchChangesTouchOnlyNewAndEmptiedGroups) {
  SupervisorRig rig(std::make_shared<FakeVenue>(VenueId::binance, 50));
  auto watched = symbols(60);
  rig.hub().watch(watched);
  ASSERT_TRUE(rig.run_until_calls(2, 5s));

  watched.push_back("NEWUSDT");
  rig.hub().watch(watched);
  ASSERT_TRUE(rig.run_until_calls(3, 5s));
  rig.run_for(1s);
  auto calls = rig.venue().calls();
  ASSERT_EQ(calls.size(), 3U);
  EXPECT_EQ(calls[2].symbols, std::vector<std::string>{"NEWUSDT"});
  EXPECT_FALSE(calls[0].ended);
  EXPECT_FALSE(calls[1].ended);
  EXPECT_TRUE(rig.hub().downs().empty());

  const std::vector<std::string> second_group(watched.begin() + 50, watched.begin() + 60);
  watched.erase(watched.begin() + 50, watched.begin() + 60);
  rig.hub().watch(watched);
  ASSERT_TRUE(rig.run_until([&] { return rig.venue().calls()[1].ended; }, 5s));
  rig.run_for(1s);
  calls = rig.venue().calls();
  EXPECT_EQ(calls.size(), 3U) << "nothing restarts";
  EXPECT_FALSE(calls[0].ended);
  EXPECT_FALSE(calls[2].ended);
  EXPECT_EQ(rig.hub().downs(), (std::vector<FakeStreamHub::Down>{{0, second_group}}));
}

// Failures wait 1.1-1.5 s, then twice as long each time up to 30.1-30.5 s; the entries show reconnecting
// with the reason, one more reconnect per attempt, and stale once the failures have lasted over 45 s.
TEST(Supervisor, FailuresBackOffDoublingAndTurnStale) {
  auto venue = std::make_shared<FakeVenue>(VenueId::binance, 200,
                                           [](const auto&, std::size_t) { return fakes::stream_fails("ws closed"); });
  SupervisorRig rig(venue);
  rig.hub().watch({"BTCUSDT"});
  const std::int64_t backoffs[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000};
  std::int64_t failing_for_ms = 0;
  for (std::size_t attempt = 0; attempt < std::size(backoffs); ++attempt) {
    ASSERT_TRUE(rig.run_until_calls(attempt + 2, 40s));
    const auto calls = rig.venue().calls();
    const auto pause = rig.ms_since_start(calls[attempt + 1].started) - rig.ms_since_start(calls[attempt].started);
    EXPECT_GE(pause, backoffs[attempt] + 100) << "attempt " << attempt;
    EXPECT_LE(pause, backoffs[attempt] + 499) << "attempt " << attempt;
    failing_for_ms += pause;
  }
  rig.run_until([&] { return rig.entry("BTCUSDT")->reconnects == std::size(backoffs); }, 1s);
  const auto status = rig.entry("BTCUSDT");
  ASSERT_TRUE(status);
  EXPECT_GT(failing_for_ms, 45000);
  EXPECT_EQ(status->state, StreamState::stale);
  EXPECT_EQ(status->note, "ws closed");
  EXPECT_EQ(status->reconnects, std::size(backoffs));
  EXPECT_EQ(rig.hub().downs().size(), std::size(backoffs) + 1) << "every ended attempt is reported down";
}

// A connected marker resets the back-off, and a failure before the 45 s mark reads reconnecting.
TEST(Supervisor, ConnectingResetsTheBackOff) {
  auto venue = std::make_shared<FakeVenue>(VenueId::binance, 200, [](const auto&, std::size_t call) {
    return fakes::stream_fails("ws idle timeout (no frames for 90s)", /*connect=*/call == 2);
  });
  SupervisorRig rig(venue);
  rig.hub().watch({"BTCUSDT"});
  ASSERT_TRUE(rig.run_until_calls(4, 30s));
  const auto calls = rig.venue().calls();
  const auto pause = rig.ms_since_start(calls[3].started) - rig.ms_since_start(calls[2].started);
  EXPECT_GE(pause, 1100);
  EXPECT_LE(pause, 1499);
  const auto status = rig.entry("BTCUSDT");
  EXPECT_EQ(status->state, StreamState::reconnecting);
  EXPECT_EQ(status->note, "ws idle timeout (no frames for 90s)");
}

struct BackoffCase {
  std::int64_t backoff_ms;
  std::int64_t now_ms;
  std::int64_t sleep_ms;
};

TEST(Supervisor, BackoffArithmetic) {
  const BackoffCase cases[] = {
      {1000, 1'700'000'000'000, 1100},  // now mod 400 is 0
      {1000, 1'700'000'000'399, 1499},
      {16000, 7, 16107},
      {30000, 401, 30101},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.backoff_ms);
    EXPECT_EQ(backoff_sleep_ms(test.backoff_ms, test.now_ms), test.sleep_ms);
  }
}

// "not supported" before the marker ends the group for good and holds its symbols back from new groups;
// after the marker it is an ordinary failure.
TEST(Supervisor, NotSupportedBeforeConnectingEndsTheGroup) {
  const std::string refusal = "binance spot: not supported on this venue (TODO)";
  auto venue = std::make_shared<FakeVenue>(VenueId::binance, 1, [&](const auto& symbols, std::size_t) {
    return fakes::stream_fails(refusal, /*connect=*/symbols.front() == "LATEUSDT");
  });
  SupervisorRig rig(venue);
  rig.hub().watch({"BTCUSDT", "LATEUSDT"});
  ASSERT_TRUE(rig.run_until_calls(3, 10s));
  rig.hub().watch({"BTCUSDT", "LATEUSDT", "ETHUSDT"});
  rig.run_for(20s);
  std::size_t btc_calls = 0;
  std::size_t late_calls = 0;
  for (const auto& call : rig.venue().calls()) {
    btc_calls += call.symbols.front() == "BTCUSDT" ? 1 : 0;
    late_calls += call.symbols.front() == "LATEUSDT" ? 1 : 0;
  }
  EXPECT_EQ(btc_calls, 1U);
  EXPECT_GT(late_calls, 2U);
  EXPECT_EQ(rig.entry("BTCUSDT")->state, StreamState::unsupported);
  EXPECT_EQ(rig.entry("BTCUSDT")->note, refusal);
  EXPECT_NE(rig.entry("LATEUSDT")->state, StreamState::unsupported);
}

// A restart for the venue, or for all venues, ends the session and the group reconnects after its
// back-off; a restart for another venue changes nothing.
TEST(Supervisor, RestartMessagesRestartTheVenuesSessions) {
  SupervisorRig rig(std::make_shared<FakeVenue>(VenueId::bybit, 50));
  rig.hub().watch({"BTCUSDT"});
  ASSERT_TRUE(rig.run_until_calls(1, 5s));
  rig.hub().restart(static_cast<std::uint8_t>(VenueId::okx));
  rig.run_for(3s);
  EXPECT_EQ(rig.venue().calls().size(), 1U);
  EXPECT_FALSE(rig.venue().calls()[0].ended);

  rig.hub().restart(static_cast<std::uint8_t>(VenueId::bybit));
  ASSERT_TRUE(rig.run_until_calls(2, 5s));
  EXPECT_TRUE(rig.venue().calls()[0].ended);
  EXPECT_EQ(rig.entry("BTCUSDT")->reconnects, 1U);

  rig.hub().restart(restart_all_venues);
  ASSERT_TRUE(rig.run_until_calls(3, 10s));
  EXPECT_TRUE(rig.venue().calls()[1].ended);
}

// A group that ended because its symbol left the watch list is dropped at the next reconcile, so the
// symbol, watched again meanwhile, streams in a new group.
TEST(Supervisor, RemovedThenReAddedSymbolStreamsAgain) {
  auto venue = std::make_shared<FakeVenue>(VenueId::binance, 1, [](const auto& symbols, std::size_t call) {
    return call == 0 && symbols.front() == "XUSDT" ? fakes::stream_fails("ws closed") : StreamScript{};
  });
  SupervisorRig rig(venue);
  rig.hub().watch({"XUSDT"});
  ASSERT_TRUE(rig.run_until_calls(1, 1s));
  rig.run_for(500ms);
  // Eight new groups keep the market supervisor starting groups for two seconds...
  auto others = symbols(8);
  auto with_x = others;
  with_x.insert(with_x.begin(), "XUSDT");
  rig.hub().watch(with_x);
  rig.run_for(100ms);
  // ...while X leaves (its group ends at its next attempt) and comes back before the next reconcile.
  rig.hub().watch(others);
  rig.run_for(1500ms);
  rig.hub().watch(with_x);
  ASSERT_TRUE(rig.run_until([&] {
    const auto calls = rig.venue().calls();
    return std::ranges::count_if(calls, [](const auto& call) { return call.symbols.front() == "XUSDT"; }) == 2;
  }, 10s));
}

// A symbol left out of a running group's current session (it was unwatched when the session started) and
// watched again reconnects that group with it; the group's other sessions are not touched before that.
TEST(Supervisor, ReWatchedSymbolRejoinsItsRunningGroup) {
  SupervisorRig rig(std::make_shared<FakeVenue>(VenueId::binance, 50));
  rig.hub().watch({"XUSDT", "YUSDT"});
  ASSERT_TRUE(rig.run_until_calls(1, 1s));
  rig.hub().watch({"YUSDT"});
  rig.run_for(100ms);
  EXPECT_FALSE(rig.venue().calls()[0].ended) << "a removed symbol stays until the group's next attempt";
  rig.hub().restart(restart_all_venues);
  ASSERT_TRUE(rig.run_until_calls(2, 5s));
  EXPECT_EQ(rig.venue().calls()[1].symbols, std::vector<std::string>{"YUSDT"});
  rig.hub().watch({"XUSDT", "YUSDT"});
  ASSERT_TRUE(rig.run_until_calls(3, 5s));
  EXPECT_EQ(rig.venue().calls()[2].symbols, (std::vector<std::string>{"XUSDT", "YUSDT"}));
}

}  // namespace
}  // namespace kestrune::streams
