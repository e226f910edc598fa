#include "hub/backfill_run.hpp"

#include <limits>
#include <numeric>

#include <gtest/gtest.h>

#include "hub/gap_records.hpp"
#include "hub/hist_ranges.hpp"
#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "hub/venue_history.hpp"
#include "net/runtime/task.hpp"
#include "streams/catchup_gate.hpp"
#include "support/faulty_vfs.hpp"
#include "support/log_capture.hpp"

#include <sqlite3.h>

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;
using testing::trade;
using types::StreamState;
using types::VenueId;

constexpr std::int64_t seed_after_ms = 169200000;

class BackfillTest : public ::testing::Test {
protected:
  void SetUp() override { start(rig.options()); }
  void start(HubOptions options) {
    rig.start(std::move(options));
    ASSERT_TRUE(rig.run(hub().add_symbol("BTCUSDT")));
    ASSERT_TRUE(rig.wait_for([&] { return hub().replayed("BTCUSDT"); }));
  }
  Hub& hub() { return rig.hub(); }
  fakes::MarketVenue& venue(VenueId id) { return rig.venue(id); }
  // Runs the job on virtual time, so its retry pauses pass at once.
  void run(streams::BackfillJob job) {
    auto task = net::spawn(rig.executor(), run_backfill_job(rig.hub_handle(), std::move(job)));
    ASSERT_TRUE(rig.run_until([&] { return task.is_finished(); }, 120s, 10ms));
  }
  std::optional<types::StreamStatus> line(types::SourceId src) {
    for (const auto& status : hub().streams().snapshot()) {
      if (status.src == src && status.symbol == "BTCUSDT") {
        return status;
      }
    }
    return std::nullopt;
  }
  streams::BackfillJob job(std::int64_t age_ms, VenueId id = VenueId::binance, std::int64_t from_id = 500,
                               std::int64_t to_id = 0) {
    const auto now = rig.now_ms();
    return {.symbol = "BTCUSDT", .from_id = from_id, .from_ts = now - age_ms, .to_id = to_id, .to_ts = now,
            .spot = false, .exclusive = false, .venue = id};
  }
  std::vector<std::string> after_calls(VenueId id) {
    std::vector<std::string> out;
    for (const auto& call : venue(id).rest_calls()) {
      if (call.starts_with("trades_after")) {
        out.push_back(call);
      }
    }
    return out;
  }
  static bool logged(kestrune::testing::LogCapture& log, const std::string& line) {
    const auto lines = log.lines();
    return std::ranges::find(lines, line) != lines.end();
  }
  std::size_t stored_trades() {
    hub().store()->flush_writer();
    return hub().store()->load_trades("BTCUSDT", 0, rig.now_ms() + 1, 0, 1000000, types::all_mask)->size();
  }

  HubRig rig{testing::silent_streams()};
};

// A hole of exactly 47 hours is fetched whole; one a millisecond older is seeded with the last 30 minutes.
TEST_F(BackfillTest, HolesOlderThan47HoursAreSeeded) {
  venue(VenueId::binance).set_pages_by_id(true);
  venue(VenueId::binance).answer_trades_after([](bool, std::int64_t after, std::int64_t since, std::int64_t) {
    return std::vector<types::Trade>{trade("BTCUSDT", since + 2001, std::max<std::int64_t>(after, 1))};
  });
  for (const auto age : {seed_after_ms, seed_after_ms + 1}) {
    SCOPED_TRACE(age);
    kestrune::testing::LogCapture log;
    const auto now = rig.now_ms();
    const auto hole = job(age);
    run(hole);
    if (age == seed_after_ms) {
      EXPECT_EQ(after_calls(VenueId::binance).back(),
                fmt::format("trades_after perp BTCUSDT 500 {} 0", hole.from_ts - 2000));
      EXPECT_TRUE(logged(log, fmt::format("info kbw_lib::hub backfill start Binance/perp BTCUSDT: from id 500 ts {} "
                                          "to id 0 ts {}",
                                          hole.from_ts, now)));
    } else {
      EXPECT_EQ(after_calls(VenueId::binance).back(),
                fmt::format("trades_after perp BTCUSDT 0 {} 0", now - 1800000 - 2000));
      EXPECT_TRUE(logged(log, fmt::format("info kbw_lib::hub backfill start Binance/perp BTCUSDT: from id 0 ts {} to "
                                          "id 0 ts {} (older than 47h, seeding the last 30 min)",
                                          now - 1800000, now)));
    }
    EXPECT_EQ(line(0)->state, StreamState::live);
    EXPECT_EQ(line(0)->note, "");
  }
}

// Five failed attempts, 1 + 2 + 4 + 8 + 16 s apart, leave the line stale and hand over nothing.
TEST_F(BackfillTest, FiveFailedAttemptsEndStale) {
  std::atomic<int> calls{0};
  venue(VenueId::binance).answer_trades_after(
      [&](bool, std::int64_t, std::int64_t, std::int64_t) -> adapters::VenueResult<std::vector<types::Trade>> {
        ++calls;
        return std::unexpected(std::string("HTTP 502 for /fapi/v1/aggTrades: bad gateway"));
      });
  kestrune::testing::LogCapture log;
  const auto hole = job(60000);
  const auto started = rig.now_ms();
  run(hole);
  EXPECT_EQ(calls.load(), 5);
  EXPECT_GE(rig.now_ms() - started, 31000);
  EXPECT_LT(rig.now_ms() - started, 31100);
  EXPECT_TRUE(logged(log, "warning kbw_lib::hub backfill Binance/perp BTCUSDT attempt 2: HTTP 502 for /fapi/v1/aggTrades: "
                          "bad gateway"));
  EXPECT_TRUE(logged(log, fmt::format("warning kbw_lib::hub backfill failed Binance/perp BTCUSDT: hole ids 500..0 ts {}..{}",
                                      hole.from_ts, hole.to_ts)));
  EXPECT_EQ(line(0)->state, StreamState::stale);
  EXPECT_EQ(line(0)->note, "backfill failed");
  EXPECT_EQ(line(0)->backfilled, 0U);
}

struct CoverCase {
  std::string_view name;
  VenueId venue;
  std::int64_t age_ms;
  std::optional<std::int64_t> first_late_ms;  // none: the venue has no trades
  bool covered;
};

const CoverCase cover_cases[] = {
    {"first_trade_1500_late", VenueId::bybit, 60000, 1500, true},
    {"first_trade_1501_late", VenueId::bybit, 60000, 1501, false},
    {"empty_and_young", VenueId::bybit, 19999, std::nullopt, true},
    {"empty_and_20s_old", VenueId::bybit, 20000, std::nullopt, false},
    {"binance_always_covers", VenueId::binance, 60000, 5000, true},
};

// The hole counts as covered when the first trade lies within 1500 ms of its start (or as the table says).
TEST_F(BackfillTest, TheFirstTradeDecidesWhetherTheHoleIsCovered) {
  std::int64_t first_id = 0;
  for (const auto& c : cover_cases) {
    SCOPED_TRACE(c.name);
    const auto hole = job(c.age_ms, c.venue, /*from_id=*/0);
    const auto first_late = c.first_late_ms;
    first_id += 10;
    venue(c.venue).answer_trades_after([hole, first_late, first_id](bool, std::int64_t, std::int64_t, std::int64_t) {
      std::vector<types::Trade> trades;
      if (first_late) {
        // Out of order, and named as the venue names the instrument.
        trades.push_back(trade("BTC-USDT", hole.from_ts + *first_late + 10, first_id + 1, 100, 1, hole.venue));
        trades.push_back(trade("BTC-USDT", hole.from_ts + *first_late, first_id, 100, 1, hole.venue));
      }
      return trades;
    });
    kestrune::testing::LogCapture log;
    const auto before = stored_trades();
    run(hole);
    const auto src = types::source_id(c.venue, false);
    EXPECT_EQ(line(src)->state, c.covered ? StreamState::live : StreamState::stale);
    EXPECT_EQ(line(src)->note, c.covered ? "" : "gap not fully recoverable via REST");
    const std::size_t count = first_late ? 2 : 0;
    EXPECT_EQ(stored_trades() - before, count);
    EXPECT_TRUE(logged(log, fmt::format("info kbw_lib::hub backfill end {}/perp BTCUSDT: fetched {} trades (ids {}..{}), "
                                        "hole ids 0..0, covered {}",
                                        types::venue_log_name(c.venue), count, first_late ? first_id : 0,
                                        first_late ? first_id + 1 : 0,
                                        c.covered)));
  }
}

struct RecordCase {
  std::string_view name;
  VenueId venue;
  std::optional<std::int64_t> first_late_ms;  // none: every attempt fails
  bool kept;
};

const RecordCase record_cases[] = {
    {"covered", VenueId::bybit, 1000, false},
    {"history_does_not_reach_back", VenueId::bybit, 5000, false},
    {"every_attempt_failed", VenueId::bybit, std::nullopt, true},
};

// A start's recorded gap goes once its backfill ended it, covered or found past the venue's history (said once);
// a backfill that failed leaves it for the next start.
TEST_F(BackfillTest, ARecordedGapGoesOnceItsBackfillEndedIt) {
  for (const auto& c : record_cases) {
    SCOPED_TRACE(c.name);
    auto hole = job(60000, c.venue, /*from_id=*/0);
    hole.exclusive = true;
    const auto first_late = c.first_late_ms;
    using Answer = adapters::VenueResult<std::vector<types::Trade>>;
    venue(c.venue).answer_trades_after([hole, first_late](bool, std::int64_t, std::int64_t, std::int64_t) -> Answer {
      if (!first_late) {
        return std::unexpected(std::string("HTTP 502: bad gateway"));
      }
      return std::vector{trade("BTCUSDT", hole.from_ts + *first_late, 1, 100, 1, hole.venue)};
    });
    queue_recorded_gap(hub(), hole);
    ASSERT_TRUE(hub().store()->kv_get(gap_key(hole)));
    kestrune::testing::LogCapture log;
    run(hole);
    EXPECT_EQ(hub().store()->kv_get(gap_key(hole)).has_value(), c.kept);
    const auto lines = log.lines();
    const auto said = std::ranges::count_if(lines, [](const auto& line) { return line.contains(" not coverable: "); });
    EXPECT_EQ(said, c.name == "history_does_not_reach_back" ? 1 : 0);
    (void)hub().store()->kv_del(gap_key(hole));
  }
}

// Binance pages by identifier from id 2 on, while batches come back full and short of the hole's end.
TEST_F(BackfillTest, BinancePagesByIdWhileBatchesAreFull) {
  auto& binance = venue(VenueId::binance);
  binance.set_pages_by_id(true);
  const auto from_ts = rig.now_ms() - 600000;
  std::int64_t full_batches = 2;
  binance.answer_trades_after([&](bool, std::int64_t after, std::int64_t, std::int64_t) {
    std::vector<types::Trade> batch;
    const std::int64_t size = after == 0 ? 5 : ((after - 2) / 30000 < full_batches ? 30000 : 7);
    for (std::int64_t index = 0; index < size; ++index) {
      const auto id = std::max<std::int64_t>(after, 1) + index;
      batch.push_back(trade("BTCUSDT", from_ts + id / 1000, id));
    }
    return batch;
  });
  auto hole = job(600000, VenueId::binance, /*from_id=*/2);
  run(hole);
  const auto since = hole.from_ts - 2000;
  EXPECT_EQ(after_calls(VenueId::binance),
            (std::vector<std::string>{fmt::format("trades_after perp BTCUSDT 2 {} 0", since),
                                      fmt::format("trades_after perp BTCUSDT 30002 {} 0", since),
                                      fmt::format("trades_after perp BTCUSDT 60002 {} 0", since)}));
  EXPECT_EQ(line(0)->backfilled, 60007U);
  // The perpetual trades fetched by id count as loaded tick history.
  EXPECT_EQ(hub().store()->kv_get("hist:BTCUSDT"), hist_ranges_json({{from_ts, from_ts + 60008 / 1000 + 1}}));

  // A full batch reaching the hole's end is the last; from id 1 asks by time.
  hole = job(600000, VenueId::binance, /*from_id=*/2, /*to_id=*/30002);
  run(hole);
  EXPECT_EQ(after_calls(VenueId::binance).size(), 4U);
  hole = job(600000, VenueId::binance, /*from_id=*/1);
  run(hole);
  EXPECT_EQ(after_calls(VenueId::binance).back(), fmt::format("trades_after perp BTCUSDT 0 {} 0", hole.from_ts - 2000));
}

// Paging by id up to the largest id there is: the next cursor stops at it instead of running past the signed
// range (UBSan would stop the run on the overflow), and the batch of that id alone ends the paging.
TEST_F(BackfillTest, BinancePagingEndsAtTheLargestId) {
  constexpr auto largest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t full_batch = 30000;
  auto& binance = venue(VenueId::binance);
  binance.set_pages_by_id(true);
  const auto from_ts = rig.now_ms() - 600000;
  binance.answer_trades_after([&](bool, std::int64_t after, std::int64_t, std::int64_t) {
    std::vector<types::Trade> batch;
    for (auto id = after; std::ssize(batch) < full_batch; ++id) {
      batch.push_back(trade("BTCUSDT", from_ts + std::ssize(batch) / 1000, id));
      if (id == largest) {
        break;
      }
    }
    return batch;
  });
  const auto hole = job(600000, VenueId::binance, /*from_id=*/largest - (full_batch - 1));
  run(hole);
  const auto since = hole.from_ts - 2000;
  EXPECT_EQ(after_calls(VenueId::binance),
            (std::vector<std::string>{fmt::format("trades_after perp BTCUSDT {} {} 0", largest - (full_batch - 1), since),
                                      fmt::format("trades_after perp BTCUSDT {} {} 0", largest, since)}));
  EXPECT_EQ(line(0)->state, StreamState::live);
}

// A job without a start time, or for a symbol no longer watched, ends without a trace.
TEST_F(BackfillTest, NothingToDoLeavesNoTrace) {
  kestrune::testing::LogCapture log;
  auto hole = job(60000);
  hole.from_ts = 0;
  run(hole);
  hole = job(60000);
  hole.symbol = "ETHUSDT";
  run(hole);
  EXPECT_TRUE(after_calls(VenueId::binance).empty());
  // The supervisor's line of the stream that never connected is untouched.
  EXPECT_EQ(line(0)->state, StreamState::connecting);
  for (const auto& logged_line : log.lines()) {
    EXPECT_EQ(logged_line.find("backfill"), std::string::npos) << logged_line;
  }
}

// Through the hub: a queued job passes the gate, runs in the backfill lane and brings the line live.
TEST(BackfillThroughTheHub, AQueuedJobRunsOnceTheGateOpens) {
  HubRig rig{testing::silent_streams()};
  auto options = rig.options();
  options.history = std::make_shared<VenueHistory>();
  auto& hub = rig.start(std::move(options));
  ASSERT_TRUE(rig.run(hub.add_symbol("BTCUSDT")));
  const auto from_ts = rig.now_ms() - 60000;
  rig.venue(VenueId::bybit).answer_trades_after([from_ts](bool, std::int64_t, std::int64_t, std::int64_t) {
    return std::vector<types::Trade>{trade("BTCUSDT", from_ts + 10, 3, 100, 1, VenueId::bybit)};
  });
  hub.gate().enqueue_backfill({.symbol = "BTCUSDT", .from_id = 0, .from_ts = from_ts, .to_id = 0,
                               .to_ts = rig.now_ms(), .spot = false, .exclusive = true, .venue = VenueId::bybit});
  const auto live = [&] {
    for (const auto& status : hub.streams().snapshot()) {
      if (status.src == 2 && status.backfilled == 1) {
        return status.state == StreamState::live;
      }
    }
    return false;
  };
  ASSERT_TRUE(rig.run_until(live, 30s, 10ms));
}

// A hard stop, then a run stopped before its catch-up released, then a third run: the gap the second run's start
// found is still fetched by the third, beside its own, and every trade the venue made is stored once.
TEST(BackfillThroughTheHub, AGapLeftByARunEndedBeforeItsCatchUpIsFetchedByTheNext) {
  HubRig rig{testing::silent_streams()};
  const auto venue_trade = [](std::int64_t id) { return trade("BTCUSDT", testing::start_ms - 60000 + id * 1000, id); };
  rig.venue(VenueId::binance).set_pages_by_id(true);
  rig.venue(VenueId::binance).answer_trades_after([&](bool, std::int64_t after, std::int64_t, std::int64_t stop) {
    std::vector<types::Trade> trades;
    for (std::int64_t id = std::max<std::int64_t>(after, 1); id <= 40 && (stop == 0 || id < stop); ++id) {
      trades.push_back(venue_trade(id));
    }
    return trades;
  });
  const auto start = [&] {
    auto options = rig.options();
    options.history = std::make_shared<VenueHistory>();
    rig.start(std::move(options));
    ASSERT_TRUE(rig.run(rig.hub().add_symbol("BTCUSDT")));
    ASSERT_TRUE(rig.wait_for([&] { return rig.hub().replayed("BTCUSDT"); }));
  };
  // The first run stored trades 1 to 10 and was killed; 11 to 20 came meanwhile.
  std::vector<types::Trade> first_run;
  for (std::int64_t id = 1; id <= 10; ++id) {
    first_run.push_back(venue_trade(id));
  }
  testing::store_trades(rig.dir().path(), first_run);
  // The second run streams 21 to 30 and ends before its catch-up is released.
  start();
  for (std::int64_t id = 21; id <= 30; ++id) {
    rig.hub().ingest_trade(venue_trade(id), /*live=*/true);
  }
  rig.stop();
  // 31 to 40 come while nothing runs; the third run catches up.
  rig.advance(20s, 10ms);
  start();
  const auto stored_ids = [&] {
    rig.hub().store()->flush_writer();
    const auto loaded = rig.hub().store()->load_trades("BTCUSDT", 0, rig.now_ms(), 0, 1000, types::all_mask);
    std::vector<std::int64_t> ids;
    for (const auto& stored : loaded.value()) {
      ids.push_back(stored.id);
    }
    std::ranges::sort(ids);
    return ids;
  };
  std::vector<std::int64_t> all(40);
  std::iota(all.begin(), all.end(), 1);
  EXPECT_TRUE(rig.run_until([&] { return stored_ids().size() >= all.size(); }, 60s, 10ms));
  rig.settle();
  EXPECT_EQ(stored_ids(), all);
  // Every backfill ended covered: no gap is left for a fourth run.
  EXPECT_TRUE(rig.run_until([&] { return rig.hub().store()->kv_list("gap:").empty(); }, 10s, 10ms));
}

// A disk full for a while: the live trades 1 to 30 came, 11 to 15 and 18 to 20 were lost (16 and 17 were written
// in between), and the venue's history gives each trade twice and ignores where a page should stop.
class LostWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    kestrune::testing::install_faulty_vfs();
    rig.venue(VenueId::binance).set_pages_by_id(true);
    rig.venue(VenueId::binance).answer_trades_after([this](bool, std::int64_t after, std::int64_t, std::int64_t) {
      std::vector<types::Trade> trades;
      for (std::int64_t id = std::max<std::int64_t>(after, 1); id <= 30; ++id) {
        trades.push_back(venue_trade(id));
        trades.push_back(venue_trade(id));
      }
      return trades;
    });
  }
  void TearDown() override { kestrune::testing::disarm_file_fault(); }

  static types::Trade venue_trade(std::int64_t id) {
    return trade("BTCUSDT", testing::start_ms - 10000 + id * 100, id);
  }
  void start() {
    auto options = rig.options();
    options.history = std::make_shared<VenueHistory>();
    rig.start(std::move(options));
    ASSERT_TRUE(rig.run(rig.hub().add_symbol("BTCUSDT")));
    ASSERT_TRUE(rig.wait_for([&] { return rig.hub().replayed("BTCUSDT"); }));
  }
  // Live trades first..last, stored or lost as a whole batch.
  void stream(std::int64_t first, std::int64_t last, bool disk_full) {
    if (disk_full) {
      kestrune::testing::arm_file_fault({.fail_at = 1, .error = SQLITE_FULL, .persistent = true});
    }
    for (auto id = first; id <= last; ++id) {
      rig.hub().ingest_trade(venue_trade(id), /*live=*/true);
    }
    rig.hub().store()->flush_writer();
    kestrune::testing::disarm_file_fault();
  }
  void stream_through_the_full_disk() {
    stream(1, 10, false);
    stream(11, 15, true);
    stream(16, 17, false);
    stream(18, 20, true);
    stream(21, 30, false);
  }
  std::vector<std::int64_t> stored_ids() {
    rig.hub().store()->flush_writer();
    const auto loaded = rig.hub().store()->load_trades("BTCUSDT", 0, rig.now_ms() + 100000, 0, 1000, types::all_mask);
    std::vector<std::int64_t> ids;
    for (const auto& stored : loaded.value()) {
      ids.push_back(stored.id);
    }
    std::ranges::sort(ids);
    return ids;
  }
  // Every trade stored once, by the window's refill, and no gap left for a later start.
  void expect_every_trade_stored_once(kestrune::testing::LogCapture& log) {
    std::vector<std::int64_t> all(30);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_TRUE(rig.run_until([&] { return stored_ids().size() >= all.size(); }, 60s, 10ms));
    EXPECT_TRUE(rig.run_until([&] { return rig.hub().store()->kv_list("gap:").empty(); }, 10s, 10ms));
    EXPECT_EQ(stored_ids(), all);
    const auto lines = log.lines();
    EXPECT_EQ(std::ranges::count(lines, "info kbw_lib::hub backfill Binance/perp BTCUSDT: 8 trades the store had "
                                        "lost written again"),
              1);
  }

  HubRig rig{testing::silent_streams()};
};

// Once a batch is written again, the lost window is fetched again and what the store lacks is written, though
// the hub's flow kept those trades all along.
TEST_F(LostWindowTest, TheLostWindowIsFetchedAgainOnceWritingResumes) {
  start();
  kestrune::testing::LogCapture log;
  stream_through_the_full_disk();
  expect_every_trade_stored_once(log);
}

// The lost window is kept with the start's gaps: a run that ends before its catch-up leaves it to the next one,
// which fetches the window itself, not up to the first trade stored after its start.
TEST_F(LostWindowTest, ALostWindowOutlivesARunEndedBeforeItsCatchUp) {
  start();
  stream_through_the_full_disk();
  ASSERT_TRUE(rig.run_until([&] { return rig.hub().store()->kv_list("gap:").size() == 1; }, 1s, 10ms));
  rig.stop();
  kestrune::testing::LogCapture log;
  start();
  expect_every_trade_stored_once(log);
}

}  // namespace
}  // namespace kestrune::hub
