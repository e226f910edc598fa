#include "hub/gap_heal.hpp"

#include <gtest/gtest.h>

#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "hub/periodic_heal.hpp"
#include "support/log_capture.hpp"
#include "types/time_units.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;
using testing::trade;
using types::VenueId;

using types::minute_ms;

// A hub with watched symbols whose stored trades the tests shape, and a Binance history that answers by script.
class HealRig {
public:
  explicit HealRig(std::vector<std::string> symbols = {"BTCUSDT"}) {
    auto options = rig.options();
    options.limiter.time = std::make_shared<testing::RigLimiterTime>(rig.wall());
    rig.start(options);
    for (const auto& symbol : symbols) {
      EXPECT_TRUE(rig.run(hub().add_symbol(symbol)));
      EXPECT_TRUE(rig.wait_for([&] { return hub().replayed(symbol); }));
    }
    now = rig.now_ms();
  }
  Hub& hub() { return rig.hub(); }
  fakes::MarketVenue& binance() { return rig.venue(VenueId::binance); }

  // Stored trades of one source, one at each time given.
  void store(const std::string& symbol, std::vector<std::int64_t> times, VenueId venue = VenueId::binance,
             bool spot = false) {
    for (const auto ts : times) {
      hub().store()->queue_trade(trade(symbol, ts, next_id++, 100, 1, venue, spot));
    }
    hub().store()->flush_writer();
  }
  // Trades per minute of Binance perp in the flow store over the hour before the current minute.
  void activity(const std::string& symbol, int per_minute) {
    const auto state = hub().symbols().symbol(symbol);
    std::lock_guard lock(state->mutex);
    for (int minute_index = 1; minute_index <= 60; ++minute_index) {
      for (int count = 0; count < per_minute; ++count) {
        state->flow.ingest(trade(symbol, now - minute_index * minute_ms + count * 1000, next_id++));
      }
    }
  }
  void answer(std::function<adapters::VenueResult<adapters::TradesPage>(std::int64_t from, std::int64_t to)> fn) {
    binance().answer_trades_between(
        [fn = std::move(fn)](bool, std::int64_t from, std::int64_t to, std::uint32_t) { return fn(from, to); });
  }
  std::vector<std::string> fetches() {
    std::vector<std::string> out;
    for (const auto& call : binance().rest_calls()) {
      if (call.starts_with("trades_between")) {
        out.push_back(call);
      }
    }
    return out;
  }
  void tick() { rig.run(periodic_heal(rig.hub_handle())); }

  HubRig rig{testing::silent_streams()};
  std::int64_t now = 0;
  std::int64_t next_id = 1;
};

std::string summary(std::uint32_t found, std::uint32_t checked, std::uint32_t natural, std::uint32_t fetched,
                    std::uint32_t trades, std::uint32_t requests, std::uint32_t left, std::int64_t weight = 0) {
  return fmt::format("info kbw_lib::hub periodic heal: {} gaps found, {} skipped as already checked, {} skipped as "
                     "natural, {} fetched ({} trades), {} requests used, {} left for the next tick (Binance used "
                     "weight {})",
                     found, checked, natural, fetched, trades, requests, left, weight);
}

bool logged(kestrune::testing::LogCapture& log, const std::string& line) {
  const auto lines = log.lines();
  return std::ranges::find(lines, line) != lines.end();
}

adapters::TradesPage empty_page() { return adapters::TradesPage{.complete = true}; }

// The heal of a new symbol fetches the twelve newest holes of each Binance market; a failed one is skipped.
TEST(HealGaps, FetchesTheNewestTwelveHolesOfEachMarket) {
  HealRig heal;
  std::vector<std::int64_t> perp;
  for (int index = 0; index <= 20; ++index) {
    perp.push_back(heal.now - 3 * 3600000 + index * 30000);
  }
  heal.store("BTCUSDT", perp);
  const auto spot_start = heal.now - 3600000;
  // 25000 ms apart is no hole; 26000 is.
  heal.store("BTCUSDT", {spot_start, spot_start + 25000, spot_start + 51000}, VenueId::binance, true);
  heal.answer([&](std::int64_t from, std::int64_t) -> adapters::VenueResult<adapters::TradesPage> {
    if (from == perp[19] + 1) {
      return std::unexpected(std::string("HTTP 500 for /fapi/v1/aggTrades: oops"));
    }
    return adapters::TradesPage{.trades = {trade("whatever", from + 10, from)}, .complete = true};
  });
  heal.rig.run(heal_gaps(heal.rig.hub_handle(), "BTCUSDT", 21600000));
  std::vector<std::string> want;
  for (int index = 20; index > 8; --index) {
    want.push_back(fmt::format("trades_between perp BTCUSDT {} {} 5", perp[index - 1] + 1, perp[index] - 1));
  }
  want.push_back(fmt::format("trades_between spot BTCUSDT {} {} 5", spot_start + 25001, spot_start + 50999));
  EXPECT_EQ(heal.fetches(), want);
  // Every fetched trade came in under the hub symbol; the failed gap brought none.
  heal.hub().store()->flush_writer();
  const auto stored = heal.hub().store()->load_trades("BTCUSDT", heal.now - 4 * 3600000, heal.now, 0, 1000,
                                                      types::all_mask);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 21U + 3U + 11U + 1U);
}

TEST(MedianTradeSpacing, MedianOfTheMinuteCounts) {
  EXPECT_EQ(median_trade_spacing({}), (TradeSpacing{}));
  const std::vector<std::uint32_t> quiet(60, 0);
  EXPECT_EQ(median_trade_spacing(quiet), (TradeSpacing{}));
  std::vector<std::uint32_t> counts(60, 12);
  EXPECT_EQ(median_trade_spacing(counts), (TradeSpacing{true, 5000}));
  std::fill(counts.begin(), counts.begin() + 31, 11);  // the 31st smallest decides
  EXPECT_EQ(median_trade_spacing(counts), (TradeSpacing{true, 5454}));
  EXPECT_EQ(median_trade_spacing(std::vector<std::uint32_t>{3, 1, 2}), (TradeSpacing{true, 30000}));
}

// Above 1200 used weight the tick does nothing but say so; at 1200 it runs.
TEST(PeriodicHeal, SkipsUnderBinanceWeightPressure) {
  HealRig heal(std::vector<std::string>{});
  kestrune::testing::LogCapture log;
  heal.hub().limiter()->bucket(VenueId::binance)->note_used_weight(1201);
  heal.tick();
  EXPECT_TRUE(logged(log, "info kbw_lib::hub periodic heal skipped: Binance used weight 1201 of 2400"));
  EXPECT_FALSE(logged(log, summary(0, 0, 0, 0, 0, 0, 0, 1201)));
  heal.hub().limiter()->bucket(VenueId::binance)->note_used_weight(1200);
  heal.tick();
  EXPECT_TRUE(logged(log, summary(0, 0, 0, 0, 0, 0, 0, 1200)));
  // Neither the skip nor the empty watchlist moved the rotation.
  EXPECT_EQ(heal.hub().heal().rotation(), 0U);
}

// Consecutive ticks start at consecutive watchlist positions; a failed fetch is logged and tried again.
TEST(PeriodicHeal, TheStartRotatesThroughTheWatchlist) {
  HealRig heal({"AAAUSDT", "BBBUSDT", "CCCUSDT"});
  for (const auto* symbol : {"AAAUSDT", "BBBUSDT", "CCCUSDT"}) {
    heal.store(symbol, {heal.now - 30 * minute_ms, heal.now - 29 * minute_ms});
    heal.activity(symbol, 12);
  }
  heal.answer([](std::int64_t, std::int64_t) -> adapters::VenueResult<adapters::TradesPage> {
    return std::unexpected(std::string("boom"));
  });
  kestrune::testing::LogCapture log;
  std::vector<std::string> firsts;
  for (int tick = 0; tick < 4; ++tick) {
    const auto before = heal.fetches().size();
    heal.tick();
    const auto calls = heal.fetches();
    ASSERT_EQ(calls.size(), before + 3);
    firsts.push_back(calls[before].substr(std::string("trades_between perp ").size(), 7));
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"AAAUSDT", "BBBUSDT", "CCCUSDT", "AAAUSDT"}));
  EXPECT_TRUE(logged(log, "warning kbw_lib::reliability::heal periodic heal binance:perp BBBUSDT: boom"));
  EXPECT_TRUE(logged(log, summary(3, 0, 0, 0, 0, 3, 0)));
}

struct NaturalCase {
  std::string_view name;
  int per_minute;     // Binance perp trades a minute in the last hour
  bool other_source;  // another source traded inside the gap
  bool natural;
};

const NaturalCase natural_cases[] = {
    {"thin_and_quiet", 11, false, true},
    {"silent_and_quiet", 0, false, true},
    {"busy_and_quiet", 12, false, false},
    {"thin_but_another_source_traded", 11, true, false},
};

// A hole that a thin market and silent other sources explain is not fetched; 25000 ms apart is no hole.
TEST(PeriodicHeal, NaturalHolesAreSkipped) {
  for (const auto& c : natural_cases) {
    SCOPED_TRACE(c.name);
    HealRig heal;
    const auto start = heal.now - 90 * minute_ms;
    heal.store("BTCUSDT", {start, start + 25000, start + 50001});
    if (c.other_source) {
      heal.store("BTCUSDT", {start + 40000}, VenueId::bybit);
    }
    heal.activity("BTCUSDT", c.per_minute);
    heal.answer([](std::int64_t, std::int64_t) { return empty_page(); });
    kestrune::testing::LogCapture log;
    heal.tick();
    if (c.natural) {
      EXPECT_TRUE(logged(log, summary(1, 0, 1, 0, 0, 0, 0)));
      EXPECT_TRUE(heal.fetches().empty());
    } else {
      EXPECT_TRUE(logged(log, summary(1, 0, 0, 1, 0, 1, 0)));
      EXPECT_EQ(heal.fetches(),
                (std::vector<std::string>{fmt::format("trades_between perp BTCUSDT {} {} 5", start + 25001,
                                                      start + 50000)}));
    }
  }
}

// The budget of 20 runs out inside the list: the rest count as left; empty gaps are skipped next time.
TEST(PeriodicHeal, TheBudgetRunsOutMidListAndEmptyGapsAreRemembered) {
  HealRig heal;
  std::vector<std::int64_t> times;
  for (int index = 0; index <= 25; ++index) {
    times.push_back(heal.now - 100 * minute_ms + index * 30000);
  }
  heal.store("BTCUSDT", times);
  heal.store("BTCUSDT", {heal.now - 100 * minute_ms, heal.now - 99 * minute_ms}, VenueId::binance, /*spot=*/true);
  heal.activity("BTCUSDT", 12);
  heal.answer([](std::int64_t, std::int64_t) { return empty_page(); });
  kestrune::testing::LogCapture log;
  heal.tick();
  EXPECT_TRUE(logged(log, summary(25, 0, 0, 20, 0, 20, 5)));
  // The spot pass never ran: the budget was spent.
  EXPECT_EQ(heal.fetches().size(), 20U);
  heal.tick();
  // The spot gap is not quiet (perp traded inside it), so it is fetched too.
  EXPECT_TRUE(logged(log, summary(26, 20, 0, 6, 0, 6, 0)));
  EXPECT_EQ(heal.hub().heal().tried_count(), 26U);
}

struct ChargeCase {
  std::size_t trades;
  std::uint32_t charged;
};

// A fetch costs one request per thousand trades it brought, at least one and at most its page limit.
TEST(PeriodicHeal, AFetchIsChargedByTheTradesItBrought) {
  for (const auto& c : {ChargeCase{1, 1}, ChargeCase{1000, 1}, ChargeCase{1001, 2}, ChargeCase{1500, 2},
                        ChargeCase{7000, 5}}) {
    SCOPED_TRACE(c.trades);
    HealRig heal;
    const auto start = heal.now - 90 * minute_ms;
    heal.store("BTCUSDT", {start, start + 30000});
    heal.activity("BTCUSDT", 12);
    heal.answer([&](std::int64_t from, std::int64_t) {
      adapters::TradesPage page{.complete = true};
      for (std::size_t index = 0; index < c.trades; ++index) {
        page.trades.push_back(trade("BTCUSDT", from + static_cast<std::int64_t>(index % 29000), 5000000 + index));
      }
      return page;
    });
    kestrune::testing::LogCapture log;
    heal.tick();
    EXPECT_TRUE(logged(log, summary(1, 0, 0, 1, static_cast<std::uint32_t>(c.trades), c.charged, 0)));
  }
}

}  // namespace
}  // namespace kestrune::hub
