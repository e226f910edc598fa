// The trainer's statistics and review against bare reads of the same rows. bt_export_review of 1 000 trades (each
// with a plan, a trade log and a context carrying 120 candles and a data panel) into a temporary Downloads folder,
// beside a bare SELECT of the same rows writing their stored JSON unchanged into one file: goal at most 3×.
// bt_get_stats over 10 000 trades beside a bare SELECT of their columns: goal at most 2×.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>

#include "bt/journal/journal.hpp"
#include "bt/review/exports.hpp"
#include "bt/review/stats_report.hpp"
#include "bt/state/app_state.hpp"
#include "platform/folders.hpp"

namespace kestrune::bt {
namespace {

constexpr std::int64_t origin_ms = 1'699'920'000'000;

// One candle per hour for the 120 hours before the plan: k = 0 opens 120 hours earlier and k = 119
// one hour earlier, so none opens at or after plan_ms. Prices repeat every 17 candles between 100
// and 104.
std::string context_json(std::int64_t plan_ms) {
  std::string candles;
  for (int k = 0; k < 120; ++k) {
    const double price = 100 + k % 17 * 0.25;
    candles += fmt::format("{}[{},{},{},{},{},{}]", k == 0 ? "" : ",", plan_ms - (120 - k) * 3'600'000, price,
                           price + 0.5, price - 0.5, price + 0.25, 125000.5 + k);
  }
  // Doubled braces are fmt's escape for a literal brace, so the closing four print two: one ends
  // "data", the other the whole object. The only placeholder is the one inside "candles_before".
  return fmt::format(
      R"({{"last_close":100.25,"candles_before":[{}],"data":{{"price":100.25,"funding_rate_8h":0.012,)"
      R"("oi_change_pct_24h":2.5,"price_change_pct_24h":-0.8,"rsi_14":48.5,"global_long_short_ratio":1.1,)"
      R"("volume_24h_median_ratio":1.4,"basis_pct":0.05,"composite_score":42}}}})",
      candles);
}

// A replay database of `trades` journalled trades in its own folder, with a Downloads folder beside it.
struct ReviewFile {
  // The process id and the trade count in the folder name keep the 1 000 and 10 000 trade files
  // apart, also between two runs at once. Any failure in here aborts, since timings over a partly
  // filled database would mean nothing.
  explicit ReviewFile(int trades)
      : dir(std::filesystem::temp_directory_path() / fmt::format("kestrune_bt_review_{}_{}", ::getpid(), trades)) {
    // Creates `dir` as well as its child, so the database file opened below has a folder to go in.
    std::filesystem::create_directories(dir / "Downloads");
    ::setenv("XDG_DOWNLOAD_DIR", (dir / "Downloads").c_str(), 1);
    auto built = AppState::create({.data_dir = dir, .env_bt_db = (dir / "replay.sqlite").string()});
    if (!built) {
      std::abort();
    }
    state = std::move(*built);
    const std::string plan =
        R"({"side":"long","note":"range break","entry1":{"price":100,"pct":100},"sl":95,"be_after_tp1":true,)"
        R"("tps":[{"price":105,"pct":50},{"price":110,"pct":50}]})";
    const std::string events =
        R"([{"t":1,"text":"Filled entry 1 at 100"},{"t":2,"text":"SL move to {p:101} requested"},)"
        R"({"t":3,"text":"TP1 hit at 105"},{"t":4,"text":"Manual close 50% requested"}])";
    const char* tags[] = {"", "breakout", "fade", "retest"};
    // One callback saves every trade; the first failed save ends it with false, which the check
    // below turns into an abort.
    const bool stored = state->db->step([&](db::Connection& conn) {
      for (int k = 0; k < trades; ++k) {
        // Plans lie an hour apart. The LL suffix is needed: in 32-bit int the product would
        // overflow from k = 597 on, and the larger file goes up to k = 9 999.
        const std::int64_t plan_ms = origin_ms + k * 3'600'000LL;
        const db::JournalSession session{.created_ms = plan_ms, .mode = k % 2 ? "majors" : "shitcoins",
                                         .symbol = "BTCUSDT", .source = "binance", .start_ms = plan_ms - 86'400'000,
                                         .plan_cursor_ms = plan_ms, .plan_tf = "1h", .blind = k % 3 == 0,
                                         .decision = "trade", .decision_bars = k % 50,
                                         .context_json = context_json(plan_ms)};
        // Seven results in turn: -1.5, -0.9, -0.3, 0.3, 0.9, 1.5 and 2.1. None is zero, so each
        // trade has either its first target hit or its stop, never both; the second target is hit
        // only at 1.5 and 2.1.
        const double r = (k % 7) * 0.6 - 1.5;
        // Side and mode both follow k % 2, so majors are long and shitcoins short. Tag and
        // timeframe both follow k % 4, which gives four equal groups for the statistics grouped by
        // tag.
        const db::JournalTrade trade{
            .created_ms = plan_ms, .mode = session.mode, .symbol = "BTCUSDT", .side = k % 2 ? "long" : "short",
            .tf = k % 4 ? "1h" : "15m", .tag = tags[k % 4], .entry1_filled = true, .entry2_planned = k % 5 == 0,
            .tp1_planned = true, .tp1_hit = r > 0, .tp2_planned = true, .tp2_hit = r > 1, .net_r = r,
            .net_usd = r * 10, .pct_account = r, .gross_usd = r * 10 + 1, .fees_usd = 0.8, .funding_usd = -0.1,
            .mfe_r = r + 0.5, .mae_r = -0.4, .close_reason = r > 0 ? "TP1" : "stop loss",
            .closed_ms = plan_ms + 7'200'000, .stopped = r <= 0, .decision_bars = k % 50};
        if (!db::save_trade(conn, session, trade, plan, events)) {
          return false;
        }
      }
      return true;
    });
    if (!stored) {
      std::abort();
    }
  }
  // The state has to be let go before its folder is deleted. Left to the members' own destruction,
  // it would still hold the database while remove_all runs.
  ~ReviewFile() {
    state.reset();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::shared_ptr<AppState> state;
};

// Built on the first call and shared by the export and its bare counterpart, so both read the same
// rows. The benchmarks call it ahead of their loops, which keeps the filling out of the timing.
ReviewFile& review_file() {
  static ReviewFile file(1000);
  return file;
}

ReviewFile& stats_file() {
  static ReviewFile file(10000);
  return file;
}

void BM_ExportReview1000(benchmark::State& bench) {
  // Each ReviewFile points XDG_DOWNLOAD_DIR at its own folder when built, so the last one built
  // wins. It is set again here so that the export lands beside this database whatever order the
  // benchmarks run in.
  auto& file = review_file();
  ::setenv("XDG_DOWNLOAD_DIR", (file.dir / "Downloads").c_str(), 1);
  for (auto _ : bench) {
    auto written = bt_export_review(*file.state);
    if (!written) {
      bench.SkipWithError(written.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(BM_ExportReview1000)->Unit(benchmark::kMillisecond);

void BM_BareReviewSelect1000(benchmark::State& bench) {
  auto& file = review_file();
  for (auto _ : bench) {
    file.state->db->step([&](db::Connection& conn) {
      // Prepared anew in each iteration, so the anchor's time includes compiling the SQL. The join
      // fetches the context from the session row, and t.id settles the order of trades with equal
      // times.
      SQLite::Statement query(conn.db(),
                              "SELECT t.id, t.plan_json, t.events_json, s.context_json FROM trades t JOIN sessions s "
                              "ON s.id = t.session_id ORDER BY COALESCE(s.plan_cursor_ms, s.start_ms), t.id");
      std::string out;
      while (query.executeStep()) {
        // Column 0, the id, is selected but not written; the three JSON texts are appended as
        // stored, with no parsing and no separators.
        out += query.getColumn(1).getText();
        out += query.getColumn(2).getText();
        out += query.getColumn(3).getText();
      }
      // The file is written inside the timed loop because the export it is compared with writes
      // its result too. Each iteration uses the same path.
      if (!platform::write_file(file.dir / "Downloads" / "bare.json", out)) {
        std::abort();
      }
    });
  }
}
BENCHMARK(BM_BareReviewSelect1000)->Unit(benchmark::kMillisecond);

void BM_GetStats10000(benchmark::State& bench) {
  auto& file = stats_file();
  for (auto _ : bench) {
    auto report = bt_get_stats(*file.state, {.group_by = "tag"});
    if (!report) {
      bench.SkipWithError(report.error().c_str());
      return;
    }
    // Turning the report into JSON is part of the measured work, not only computing it.
    benchmark::DoNotOptimize(report->to_json());
  }
}
BENCHMARK(BM_GetStats10000)->Unit(benchmark::kMillisecond);

void BM_BareStatsSelect10000(benchmark::State& bench) {
  auto& file = stats_file();
  for (auto _ : bench) {
    file.state->db->step([&](db::Connection& conn) {
      // Only the scalar columns are read: the plan and event JSON stay out, so the anchor does not
      // pay for the large texts.
      SQLite::Statement query(
          conn.db(),
          "SELECT id,session_id,created_ms,mode,symbol,side,tf,tag,entry1_filled,entry2_planned,entry2_filled,"
          "tp1_planned,tp1_hit,tp2_planned,tp2_hit,tp3_planned,tp3_hit,net_r,net_usd,pct_account,gross_usd,fees_usd,"
          "funding_usd,mfe_r,mae_r,close_reason,closed_ms,stopped,sl_then_tp1,r_without_entry2,decision_bars "
          "FROM trades ORDER BY created_ms, id");
      double sum = 0;
      std::size_t text_bytes = 0;
      while (query.executeStep()) {
        // Every column of every row is fetched by its stored type: text is copied into a string
        // and its length counted, the rest is added up as a double, where NULL counts as 0. The
        // two totals exist only to keep the reads from being optimised away.
        for (int column = 0; column < query.getColumnCount(); ++column) {
          const auto value = query.getColumn(column);
          if (value.isText()) {
            text_bytes += value.getString().size();
          } else {
            sum += value.getDouble();
          }
        }
      }
      benchmark::DoNotOptimize(sum);
      benchmark::DoNotOptimize(text_bytes);
    });
  }
}
BENCHMARK(BM_BareStatsSelect10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::bt
