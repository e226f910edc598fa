#include "analyzer/history_fetch.hpp"

#include "analyzer/fetch_rig.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

using fakes::FakeReply;
using types::day_ms;
using types::hour_ms;
using types::minute_ms;

// Ten hours before the fake's history ends (the clock's now), well inside the trades Binance serves.
constexpr std::int64_t job_move_start = testing::rig_start_ms - 10 * hour_ms;

class SymbolJobRun : public testing::FetchRig {
protected:
  SymbolJobRun() {
    run_context.period_end = testing::rig_start_ms;
    run_context.params.max_trade_pages = 3;
  }
  SymbolJob job(std::string symbol) {
    const Move move{.start = job_move_start, .end = job_move_start + 5 * minute_ms, .peak = job_move_start + 7 * minute_ms};
    return SymbolJob{.symbol = std::move(symbol),
                     .tick_size = 0.1,
                     .items = {{move.start, move}, {job_move_start - 3 * hour_ms, std::nullopt}}};
  }
  RunContext run_context;
};

TEST_F(SymbolJobRun, FetchesEverySeriesOverTheJobsSpan) {
  const auto got = run_co(run_symbol_job(job("BTCUSDT"), ctx, run_context));
  ASSERT_TRUE(got.has_value()) << got.error();
  const std::int64_t first = job_move_start - 3 * hour_ms - 30 * minute_ms;
  ASSERT_FALSE(got->perp_1m.empty());
  EXPECT_EQ(got->perp_1m.front().open_time, first - day_ms);
  EXPECT_EQ(got->perp_1m.back().open_time, job_move_start + 35 * minute_ms);  // the move's end + 31 minutes
  ASSERT_TRUE(got->spot_1m.has_value());
  EXPECT_EQ(got->spot_1m->front().open_time, first);
  EXPECT_EQ(got->spot_symbol, "BTCUSDT");
  EXPECT_FALSE(got->perp_1h.empty());
  EXPECT_FALSE(got->oi.empty());
  EXPECT_FALSE(got->taker.empty());
  EXPECT_FALSE(got->mark.empty());
  EXPECT_FALSE(got->index.empty());
  // The control window's stretch and the move's, apart: two windows of three pages each at most.
  ASSERT_EQ(got->footprint.size(), 2u);
  EXPECT_EQ(got->footprint[1].from, job_move_start - hour_ms);
  EXPECT_EQ(got->footprint[1].to, job_move_start + 11 * minute_ms);
  EXPECT_LE(ctx.trade_pages.load(), 6u);
}

TEST_F(SymbolJobRun, OnlyTheMinuteKlinesFailTheJob) {
  fake.script("/api/v3/klines", {FakeReply{.status = 400, .body = R"({"code":-1121,"msg":"Invalid symbol."})"}});
  // No spot market: the spot request fails at once and the job goes on without it.
  run_context.params.footprint = false;
  const auto without_spot = run_co(run_symbol_job(job("BTCUSDT"), ctx, run_context));
  ASSERT_TRUE(without_spot.has_value()) << without_spot.error();
  EXPECT_FALSE(without_spot->spot_1m.has_value());
  EXPECT_TRUE(without_spot->footprint.empty());
  EXPECT_EQ(fake.count("/fapi/v1/aggTrades"), 0u);

  // The first request of each of the three perpetual kline series is refused.
  const FakeReply refused{.status = 400, .body = R"({"code":-1121,"msg":"Invalid symbol."})"};
  fake.script("/fapi/v1/klines", {refused, refused, refused});
  const auto failed = run_co(run_symbol_job(job("BTCUSDT"), ctx, run_context));
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("klines: HTTP 400 Bad Request for https://fapi.binance.com/fapi/v1/klines?"))
      << failed.error();
}

TEST_F(SymbolJobRun, CancelFailsTheJob) {
  cancel->store(true);
  EXPECT_EQ(run_co(run_symbol_job(job("BTCUSDT"), ctx, run_context)), std::unexpected(std::string("cancelled")));
  EXPECT_EQ(fake.count("/fapi/v1/aggTrades"), 0u);
}

}  // namespace
}  // namespace kestrune::analyzer
