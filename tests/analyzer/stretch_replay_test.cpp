#include "analyzer/stretch_replay.hpp"

#include <fmt/format.h>

#include "analyzer/analyzer_fetch.hpp"
#include "analyzer/fetch_rig.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

using fakes::FakeReply;
using types::hour_ms;
using types::minute_ms;

constexpr std::string_view trades_path = "/fapi/v1/aggTrades";
// Ten hours before the fake's history ends, on the hour; the fake has one trade a second.
constexpr std::int64_t replay_t0 = testing::rig_start_ms - 10 * hour_ms;

class StretchReplay : public testing::FetchRig {
protected:
  ReplaySource source(std::uint64_t max_pages) {
    return ReplaySource{.symbol = "BTCUSDT", .tick = 0.1, .max_trade_pages = max_pages, .signals = &signals};
  }
  std::expected<FootprintWindow, std::string> replay(ReplayStretch stretch, std::uint64_t max_pages = 120) {
    return run_co(replay_stretch(ctx, stretch, source(max_pages)));
  }
  std::vector<std::string> queries() const {
    std::vector<std::string> out;
    for (const auto& target : fake.targets(trades_path)) out.push_back(target.substr(target.find("symbol=")));
    return out;
  }
  aggregate::SignalConfig signals;
};

TEST_F(StretchReplay, ShortSliceEndsWithOnePageById) {
  const auto got = replay({replay_t0, replay_t0 + 10 * minute_ms, 1});
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->status, "ok");
  EXPECT_EQ(got->note, "");
  EXPECT_EQ(got->trades, 600u);
  EXPECT_EQ(got->covered_to, replay_t0 + 10 * minute_ms);
  EXPECT_EQ(got->group, 1);  // no candles for the row size
  const auto first_id = (replay_t0 - (testing::rig_start_ms - 5 * types::day_ms)) / 1000;
  EXPECT_EQ(queries(), (std::vector<std::string>{
                           fmt::format("symbol=BTCUSDT&startTime={}&endTime={}&limit=1000", replay_t0,
                                       replay_t0 + 10 * minute_ms - 1),
                           fmt::format("symbol=BTCUSDT&fromId={}&limit=1000", first_id + 600)}));
  EXPECT_EQ(ctx.trade_pages.load(), 2u);
}

TEST_F(StretchReplay, AFullHourContinuesById) {
  const auto got = replay({replay_t0, replay_t0 + 2 * hour_ms, 1});
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->status, "ok");
  EXPECT_EQ(got->trades, 7200u);
  const auto q = queries();
  ASSERT_EQ(q.size(), 8u);  // 7200 trades in pages of 1000, the last one reaching past the end
  const auto first_id = (replay_t0 - (testing::rig_start_ms - 5 * types::day_ms)) / 1000;
  EXPECT_EQ(q[1], fmt::format("symbol=BTCUSDT&fromId={}&limit=1000", first_id + 1000));
}

TEST_F(StretchReplay, LimitsEndAStretchEarly) {
  const auto truncated = replay({replay_t0, replay_t0 + 2 * hour_ms, 1}, 2);
  ASSERT_TRUE(truncated.has_value());
  EXPECT_EQ(truncated->status, "truncated");
  EXPECT_EQ(truncated->trades, 2000u);
  EXPECT_EQ(truncated->covered_to, replay_t0 + 1999 * 1000);
  EXPECT_EQ(fake.count(trades_path), 2u);

  // The run's budget counts every page of every stretch.
  ctx.trade_budget = 3;
  const auto budget = replay({replay_t0, replay_t0 + 2 * hour_ms, 1});
  ASSERT_TRUE(budget.has_value());
  EXPECT_EQ(budget->status, "truncated");
  EXPECT_EQ(budget->trades, 1000u);
  EXPECT_EQ(fake.count(trades_path), 3u);
}

TEST_F(StretchReplay, NoTradesAndFailedPages) {
  // Before the fake's history: one empty slice an hour.
  const std::int64_t before = testing::rig_start_ms - 6 * types::day_ms;
  const auto none = replay({before, before + 2 * hour_ms, 1});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, (FootprintWindow{.status = "no_trades", .from = before, .to = before + 2 * hour_ms,
                                    .covered_to = before}));
  EXPECT_EQ(fake.count(trades_path), 2u);

  fake.script(std::string(trades_path), {FakeReply{.status = 400, .body = R"({"code":-1100,"msg":"bad"})"}});
  const auto failed = replay({replay_t0, replay_t0 + hour_ms, 1});
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, "error");
  EXPECT_TRUE(failed->note.starts_with("HTTP 400")) << failed->note;
  EXPECT_EQ(failed->covered_to, replay_t0);
  EXPECT_EQ(failed->trades, 0u);
}

TEST_F(StretchReplay, MalformedPagesDegradeTheWindow) {
  std::string no_times = "[";
  for (int i = 0; i < 1000; ++i) no_times += fmt::format(R"({}{{"a":{},"p":"1","q":"1"}})", i ? "," : "", i);
  no_times += "]";
  std::string no_ids = "[";
  for (int i = 0; i < 1000; ++i)
    no_ids += fmt::format(R"({}{{"T":{},"p":1.5,"q":"x","m":"yes"}})", i ? "," : "", replay_t0 + i);
  no_ids += "]";
  // One trade padded to 10 MiB is read like any other (the short last slice goes on by id until the page
  // limit); past the answer cap the page is a failed request.
  auto padded = [](std::size_t bytes) {
    return fmt::format(R"([{{"a":7,"T":{},"p":"2.5","q":"1","m":true,"pad":"{}"}}])", replay_t0 + 1000,
                       std::string(bytes, 'x'));
  };
  struct Case {
    std::string_view name;
    std::string body;
    std::string status;
    std::uint64_t trades;
  };
  const Case cases[] = {
      // A full page of trades without a time keeps nothing; what follows its ids lies before the stretch too,
      // until the page limit ends it.
      {"no_times", no_times, "error", 0},
      // Trades kept with their unreadable prices as 0; without an id the stretch ends instead of restarting.
      {"no_ids", no_ids, "truncated", 1000},
      {"not_an_array", R"({"code":0})", "no_trades", 0},  // an empty slice
      {"ten_mib", padded(10u << 20), "truncated", 1},
      {"past_the_cap", padded(analyzer_max_body_bytes + 1), "error", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.script(std::string(trades_path), {FakeReply{.body = c.body}});
    const auto got = replay({replay_t0, replay_t0 + hour_ms, 1}, 3);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->status, c.status);
    EXPECT_EQ(got->trades, c.trades);
  }
}

TEST_F(StretchReplay, CancelFailsTheReplay) {
  cancel->store(true);
  EXPECT_EQ(replay({replay_t0, replay_t0 + hour_ms, 1}), std::unexpected(std::string("cancelled")));
  EXPECT_EQ(fake.count(trades_path), 0u);
}

TEST_F(StretchReplay, NearMovesShareOneStretchAndItsAllowance) {
  const Move first{.start = replay_t0 + 2 * hour_ms, .end = replay_t0 + 2 * hour_ms + 5 * minute_ms};
  const Move second{.start = first.start + 20 * minute_ms, .end = first.end + 20 * minute_ms};
  const std::vector<WindowItem> items = {{first.start, first}, {second.start, second}};
  const auto got = run_co(replay_footprint(ctx, items, replay_t0, source(1)));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(got->front().from, first.start - hour_ms);
  EXPECT_EQ(got->front().to, second.end + 6 * minute_ms);
  EXPECT_EQ(got->front().status, "truncated");
  EXPECT_EQ(fake.count(trades_path), 2u);  // twice one window's pages
}

TEST_F(StretchReplay, UsedBudgetSkipsLaterStretches) {
  ctx.trade_budget = 1;
  const std::vector<WindowItem> items = {{replay_t0 + 2 * hour_ms, std::nullopt},
                                         {replay_t0 + 5 * hour_ms, std::nullopt},
                                         {replay_t0 - hour_ms, std::nullopt}};  // its lead-in is past the horizon
  const auto got = run_co(replay_footprint(ctx, items, replay_t0, source(120)));
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].status, "truncated");
  EXPECT_EQ((*got)[1], (FootprintWindow{.note = std::string(trade_budget_used_text), .status = "skipped",
                                        .from = replay_t0 + 4 * hour_ms, .to = replay_t0 + 5 * hour_ms,
                                        .covered_to = replay_t0 + 4 * hour_ms}));
}

}  // namespace
}  // namespace kestrune::analyzer
