#include "analyzer/run_task.hpp"

#include <algorithm>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "analyzer/fetch_rig.hpp"
#include "analyzer/quiet_services.hpp"
#include "analyzer/run_store.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::analyzer {
namespace {

Params small_run() {
  Params params;
  params.days = 0.25;
  params.min_pct = 1;  // the fake's saw tooth climbs 4.9 % in 50 minutes and drops back in one
  params.max_minutes = 15;
  params.footprint = false;
  return params.validate().value();
}

// A run of the task over the history fake: its own run state, whose events may act on the run (a cancel).
class RunTask : public testing::FetchRig {
protected:
  std::expected<void, std::string> run_once(Params params) {
    std::optional<RunTicket> ticket;
    EXPECT_TRUE(state.start(params, [&](RunTicket started) { ticket = std::move(started); }));
    ticket_ = *ticket;
    return run_co(run_analyzer(*ticket, state, services()));
  }
  RunServices services() {
    auto quiet = testing::quiet_services(limiter, folder.path());
    if (onchain_range) {
      quiet.onchain.range = onchain_range;
    }
    if (market_caps) {
      quiet.market_caps = [this] { return market_caps; };
    }
    return quiet;
  }
  std::vector<boost::json::value> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

  kestrune::testing::TempDir folder;
  std::function<void(const boost::json::value&)> on_status;
  // Replaces the quiet on-chain reads when set.
  std::function<std::vector<std::string>(const std::string&, std::int64_t, std::int64_t)> onchain_range;
  // The stored market caps the run reads, when set.
  std::optional<std::string> market_caps;
  AnalyzerRun state{[this](std::string, boost::json::value payload) {
                      {
                        std::lock_guard lock(mutex_);
                        statuses_.push_back(payload);
                      }
                      if (on_status) on_status(payload);
                    },
                    clock};
  RunTicket ticket_;

private:
  mutable std::mutex mutex_;
  std::vector<boost::json::value> statuses_;
};

TEST_F(RunTask, FindsMovesMeasuresThemAndStoresTheRun) {
  kestrune::testing::LogCapture capture;
  ASSERT_TRUE(run_once(small_run()));
  const auto runs = analyzer_runs(folder.path());
  ASSERT_EQ(runs.size(), 1u);
  const auto run = load_analyzer_run(folder.path(), "latest").value();
  const auto& summary = run.at("summary").as_object();
  EXPECT_EQ(summary.at("run_id"), "m1700002800");
  EXPECT_EQ(summary.at("coins"), 2);  // BTCUSDT and ETHUSDT of the fake's five contracts
  EXPECT_EQ(summary.at("coins_failed"), boost::json::array{});
  EXPECT_EQ(summary.at("started"), testing::rig_start_ms);
  EXPECT_EQ(summary.at("from"), testing::rig_start_ms - 6 * types::hour_ms);
  EXPECT_EQ(summary.at("to"), testing::rig_start_ms);
  const auto& moves = run.at("moves").as_array();
  ASSERT_GT(moves.size(), 4u);
  EXPECT_EQ(summary.at("moves"), moves.size());
  EXPECT_EQ(summary.at("up").as_int64() + summary.at("down").as_int64(), summary.at("moves").as_int64());
  EXPECT_GT(summary.at("down").as_int64(), 0);
  // The saw tooth moves all the time: no stretch is quiet enough for a control window.
  EXPECT_EQ(summary.at("baseline").as_int64(), 0);
  EXPECT_EQ(summary.at("footprint_ok"), 0);  // footprint off
  for (std::size_t index = 1; index < moves.size(); ++index) {
    EXPECT_LE(moves[index - 1].at("start").as_int64(), moves[index].at("start").as_int64());
  }
  EXPECT_TRUE(moves[0].at("features").is_object());
  EXPECT_TRUE(run.at("patterns").is_array());
  EXPECT_EQ(run.at("notes").as_array().size(), 4u);
  EXPECT_EQ(run.at("notes").as_array()[0],
            "Market cap and FDV are missing: CoinGecko's market caps were not stored when the run started.");
  // The fake's history covers the whole period: it starts at the period's first minute.
  EXPECT_EQ(summary.at("history_from"), summary.at("from"));
  EXPECT_EQ(run.at("notes").as_array()[3],
            "Features are measured in the 30 minutes before the start; control windows are random 30-minute "
            "stretches of the same coins with no move.");
  EXPECT_EQ(fake.count("/fapi/v1/ticker/24hr"), 0u);  // no volume filter, no ticker request
  // The moves stage ends with every item done.
  const auto last = statuses().back();
  EXPECT_EQ(last.at("phase"), "moves");
  EXPECT_EQ(last.at("done"), last.at("total"));
  // Each job's end is logged with its windows, time and the run's trade pages.
  const std::regex job_line(
      R"(info kbw_lib::analyzer analyzer: (BTC|ETH)USDT: \d+ windows in \d+ ms, 0 trade pages so far)");
  EXPECT_EQ(std::ranges::count_if(capture.lines(),
                                  [&](const std::string& line) { return std::regex_match(line, job_line); }),
            2);
}

TEST_F(RunTask, StoredMarketCapsAreNamedAsTodaysValues) {
  market_caps = R"({"data":{"BTC":{"mcap":1}}})";
  ASSERT_TRUE(run_once(small_run()));
  const auto run = load_analyzer_run(folder.path(), "latest").value();
  EXPECT_EQ(run.at("notes").as_array()[0],
            "Market cap and FDV are today's values (CoinGecko), not the value at the time of the move.");
}

TEST_F(RunTask, SameRunIdSameControlWindows) {
  ASSERT_TRUE(run_once(small_run()));
  const auto first = load_analyzer_run(folder.path(), "latest").value();
  state.finish_run(ticket_, {});
  ASSERT_TRUE(run_once(small_run()));  // the same clock gives the same id, the same history the same windows
  const auto second = load_analyzer_run(folder.path(), "latest").value();
  EXPECT_EQ(first.at("patterns"), second.at("patterns"));
  EXPECT_EQ(first.at("summary").at("baseline"), second.at("summary").at("baseline"));
}

TEST_F(RunTask, NoSymbolsStoresAnEmptyRun) {
  fake.set_exchange_info(R"({"timezone":"UTC"})");
  ASSERT_TRUE(run_once(small_run()));
  const auto run = load_analyzer_run(folder.path(), "latest").value();
  EXPECT_EQ(run.at("summary").at("coins"), 0);
  EXPECT_EQ(run.at("summary").at("moves"), 0);
  EXPECT_EQ(run.at("summary").at("baseline"), 0);
  EXPECT_EQ(run.at("moves"), boost::json::array{});
  EXPECT_EQ(run.at("patterns"), boost::json::array{});
  EXPECT_EQ(run.at("summary").at("coins_failed"), boost::json::array{});
}

TEST_F(RunTask, BaselineOffMeansNoControlWindows) {
  auto params = small_run();
  params.baseline = false;
  ASSERT_TRUE(run_once(params));
  const auto run = load_analyzer_run(folder.path(), "latest").value();
  EXPECT_EQ(run.at("summary").at("baseline"), 0);
  EXPECT_EQ(statuses().back().at("total"), run.at("summary").at("moves"));
}

TEST_F(RunTask, KlinesFailingTwiceListTheCoinOnce) {
  // One coin only, so the two refusals are its scan and its retry.
  fake.set_exchange_info(R"({"symbols":[{"symbol":"BTCUSDT","status":"TRADING","contractType":"PERPETUAL",)"
                         R"("quoteAsset":"USDT","filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"}]}]})");
  fake.script("/fapi/v1/klines", {fakes::FakeReply{.status = 400, .body = R"({"code":-1121})"},
                                  fakes::FakeReply{.status = 400, .body = R"({"code":-1121})"}});
  ASSERT_TRUE(run_once(small_run()));
  const auto run = load_analyzer_run(folder.path(), "latest").value();
  EXPECT_EQ(run.at("summary").at("coins_failed"), (boost::json::array{"BTCUSDT"}));
  EXPECT_EQ(run.at("summary").at("moves"), 0);
}

// A coin whose job's minute candles are refused (the requests reaching a day before the scanned range, which
// only a job makes) is tried again at the end, after every other job: once refused it is measured then, twice
// it is the run's one failed coin and leaves no moves. Its scan and the other coin are never touched.
TEST_F(RunTask, AFailedJobIsTriedAgainAtTheEnd) {
  const std::int64_t scanned_from = testing::rig_start_ms - 6 * types::hour_ms;
  for (const std::size_t refusals : {1u, 2u}) {
    SCOPED_TRACE(refusals);
    fake.script_matching(
        "/fapi/v1/klines",
        [&](const net::ServerRequest& request) {
          const auto start = fakes::query_value(request, "startTime");
          return fakes::query_value(request, "symbol") == "ETHUSDT" &&
                 fakes::query_value(request, "interval") == "1m" && start && std::stoll(*start) < scanned_from;
        },
        std::vector<fakes::FakeReply>(refusals, fakes::FakeReply{.status = 400, .body = R"({"code":-1121})"}));
    kestrune::testing::LogCapture capture;
    const auto earlier = statuses().size();
    ASSERT_TRUE(run_once(small_run()));
    state.finish_run(ticket_, {});
    const auto run = load_analyzer_run(folder.path(), "latest").value();
    const auto& moves = run.at("moves").as_array();
    const auto moves_of = [&](const char* symbol) {
      return std::ranges::count_if(moves, [&](const auto& move) { return move.at("symbol") == symbol; });
    };
    ASSERT_GT(moves_of("BTCUSDT"), 0);
    EXPECT_EQ(moves_of("ETHUSDT"), refusals == 1 ? moves_of("BTCUSDT") : 0);
    EXPECT_EQ(run.at("summary").at("moves"), moves.size());
    EXPECT_EQ(run.at("summary").at("coins_failed"),
              refusals == 1 ? boost::json::array{} : boost::json::array{"ETHUSDT"});
    const auto all = statuses();
    const std::vector<boost::json::value> seen(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
    // The retry comes after the other coin's job.
    const auto again =
        std::ranges::find_if(seen, [](const auto& status) { return status.at("current") == "ETHUSDT (again)"; });
    ASSERT_NE(again, seen.end());
    EXPECT_EQ(std::find_if(again, seen.end(), [](const auto& status) { return status.at("current") == "BTCUSDT"; }),
              seen.end());
    // Every window is counted done, the failed coin's too.
    const auto last = std::ranges::find_if(seen.rbegin(), seen.rend(),
                                           [](const auto& status) { return status.at("state") == "running"; });
    ASSERT_NE(last, seen.rend());
    EXPECT_EQ(last->at("phase"), "moves");
    EXPECT_EQ(last->at("done"), last->at("total"));
    const auto lines = capture.lines();
    const auto count_of = [&](const std::string& pattern) {
      const std::regex line_form(pattern);
      return std::ranges::count_if(lines, [&](const std::string& line) { return std::regex_match(line, line_form); });
    };
    const std::string refused = R"(warning kbw_lib::analyzer analyzer: ETHUSDT: klines: HTTP 400 Bad Request for \S+: \S+)";
    EXPECT_EQ(count_of(refused + R"( \(will try again at the end\))"), 1);
    EXPECT_EQ(count_of(refused), refusals == 1 ? 0 : 1);
  }
}

// A coin whose measuring throws (here its on-chain read) is the run's failed coin; its worker goes on, so the
// run still ends with every window counted.
TEST_F(RunTask, ACoinWhoseWorkThrowsFailsAloneAndTheRunCountsEveryWindow) {
  onchain_range = [](const std::string& symbol, std::int64_t, std::int64_t) -> std::vector<std::string> {
    if (symbol == "ETHUSDT") {
      throw std::runtime_error("store read failed");
    }
    return {};
  };
  kestrune::testing::LogCapture capture;
  ASSERT_TRUE(run_once(small_run()));
  const auto run = load_analyzer_run(folder.path(), "latest").value();
  EXPECT_EQ(run.at("summary").at("coins_failed"), (boost::json::array{"ETHUSDT"}));
  EXPECT_TRUE(std::ranges::none_of(run.at("moves").as_array(),
                                   [](const auto& move) { return move.at("symbol") == "ETHUSDT"; }));
  EXPECT_TRUE(std::ranges::any_of(run.at("moves").as_array(),
                                  [](const auto& move) { return move.at("symbol") == "BTCUSDT"; }));
  const auto last = statuses().back();
  EXPECT_EQ(last.at("phase"), "moves");
  EXPECT_EQ(last.at("done"), last.at("total"));
  EXPECT_EQ(std::ranges::count(capture.lines(),
                               "warning kbw_lib::analyzer analyzer: ETHUSDT: store read failed (counted as failed)"),
            1);
}

TEST_F(RunTask, CancelInTheScanStoresNothing) {
  on_status = [this](const boost::json::value& status) {
    if (status.at("phase") == "scan" && status.at("done").to_number<std::int64_t>() >= 1) {
      ticket_.cancel->store(true);
    }
  };
  std::optional<RunTicket> ticket;
  ASSERT_TRUE(state.start(small_run(), [&](RunTicket started) { ticket = std::move(started); }));
  ticket_ = *ticket;
  kestrune::testing::LogCapture capture;
  run_co(analyzer_task(*ticket, state, services()));
  EXPECT_EQ(state.status().at("state"), "cancelled");
  EXPECT_EQ(state.status().at("error"), "cancelled");
  EXPECT_TRUE(analyzer_runs(folder.path()).empty());
  const auto lines = capture.lines();
  EXPECT_NE(std::ranges::find(lines, "warning kbw_lib::analyzer analyzer m1700002800: cancelled"), lines.end());
}

}  // namespace
}  // namespace kestrune::analyzer
