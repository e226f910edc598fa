// The data panel at a replay cursor over a fully stored coin: `load_metric_series`, `build_snapshot` and
// `build_metrics_panel` against their anchor, the bare prepared SELECTs of the same rows with every column read and
// nothing computed. Budget: at most 2x the anchor.
#include <benchmark/benchmark.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <unistd.h>

#include "bt/db/candle_store.hpp"
#include "bt/db/connection.hpp"
#include "bt/db/series.hpp"
#include "bt/db/settings.hpp"
#include "bt/db/snapshots.hpp"
#include "bt/metrics/metrics_panel.hpp"
#include "bt/snapshot/build_snapshot.hpp"

namespace kestrune::bt {
namespace {

// Fills one temporary database with a made-up coin's series and times two ways of reading it at
// one fixed cursor. PanelFile writes the rows once through the db store calls, and panel_file
// hands the same open connection to both benchmarks, which only read from it. One goes through the
// loader and the builders, the other runs hand-written SQL kept as BareRead pairs of text and
// binder. That SQL spells out kinds, cache keys and window lengths itself, so a change to the
// stored series has to be carried over to it.
constexpr std::int64_t minute_of_bench = 60'000;
constexpr std::int64_t hour_of_bench = 3'600'000;
constexpr std::int64_t day_of_bench = 86'400'000;
// 2025-01-01 00:30 UTC: half an hour into an hour, so every window has its forming part.
constexpr std::int64_t cursor_of_bench = 1'735'691'400'000;
// The cache keys below spell out ABC and abc by hand, so another symbol here needs other keys in
// the setup and in the bare reads.
const std::string perp = "ABCUSDT";

Candle bench_minute(std::int64_t t) {
  // The price rises by 0.001 a minute and starts again after 97 minutes, so x stays between 1.000
  // and 1.096 and the same time always gives the same candle.
  const double x = 1 + static_cast<double>(t / minute_of_bench % 97) / 1000;
  return {.open_time = t, .o = x, .h = x * 1.001, .l = x * 0.999, .c = x * 1.0005, .volume = 1000 * x,
          .quote_volume = 1000 * x * x, .taker_buy_base = 480 * x, .taker_buy_quote = 480 * x * x, .trades = 42};
}

// The range is half open: the minute at from is written, the one at to is not. A failed store ends
// the process, because a timing over missing rows would mean nothing.
void store_minutes(db::Connection& conn, std::string_view source, std::int64_t from, std::int64_t to) {
  std::vector<Candle> minutes;
  for (auto t = from; t < to; t += minute_of_bench) {
    minutes.push_back(bench_minute(t));
  }
  if (!db::store_1m_candles(conn, perp, source, minutes)) {
    std::abort();
  }
}

// Rows run from span before the cursor up to the cursor itself, as the loop stops short of cursor
// plus step. A 5-minute step over 36 hours gives 432 + 1 = 433 rows. The row at the cursor has a
// period that is not over, so a read asking for ts + step <= cursor must pass it by.
void store_statistics(db::Connection& conn, std::string_view kind, std::int64_t step, std::int64_t span) {
  std::vector<db::FuturesDataRow> rows;
  for (auto t = cursor_of_bench - span; t < cursor_of_bench + step; t += step) {
    rows.push_back({.ts = t, .v1 = 1.2 + static_cast<double>(t / step % 13) / 100, .v2 = 5e6});
  }
  if (!db::store_futures_data(conn, perp, kind, rows)) {
    std::abort();
  }
}

// A coin with every series the panel reads, around one cursor, as the metric download leaves it.
struct PanelFile {
  PanelFile() {
    // The process id in the name keeps two runs at the same time out of each other's database.
    const auto dir = std::filesystem::temp_directory_path() / ("kestrune_panel_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    path = dir / "replay.db";
    auto opened = db::open(path);
    if (!opened) {
      std::abort();
    }
    conn.emplace(std::move(*opened));
    auto& c = *conn;
    // The longest minute read starts 99 hours before the current full hour, which is 99.5 hours
    // before this cursor, so 101 hours cover it. Spot needs 24 hours and gets 25. Both go on for a
    // day past the cursor, which gives the upper bound of the reads later rows to keep out.
    store_minutes(c, "binance", cursor_of_bench - 101 * hour_of_bench, cursor_of_bench + day_of_bench);
    store_minutes(c, "spot", cursor_of_bench - 25 * hour_of_bench, cursor_of_bench + day_of_bench);
    std::vector<db::FundingSettlement> funding;
    // Thirty settlements 8 hours apart, the newest 2 hours before the cursor, with rates cycling
    // through -0.0001, 0 and 0.0001. The bare read takes the newest 22, so its LIMIT cuts off real
    // rows.
    for (int i = 0; i < 30; ++i) {
      funding.push_back({cursor_of_bench - 2 * hour_of_bench - i * 8 * hour_of_bench, 0.0001 * (i % 3 - 1)});
    }
    std::vector<db::PriceClose> prices;
    for (auto t = cursor_of_bench - 10 * hour_of_bench; t < cursor_of_bench + hour_of_bench; t += minute_of_bench) {
      prices.push_back({t, 0.00001 * static_cast<double>(t / minute_of_bench % 7)});
    }
    std::vector<db::DailyCandle> days;
    // Counting from 1 leaves out the cursor's own day, which is still forming; the newest candle
    // is yesterday's, closed 30 minutes before the cursor.
    for (int i = 1; i <= 200; ++i) {
      days.push_back({.open_time = cursor_of_bench - cursor_of_bench % day_of_bench - i * day_of_bench, .h = 2.0,
                      .l = 0.5, .c = 1.0, .qv = 1e7 + i});
    }
    bool stored = db::store_funding_history(c, perp, funding) && db::store_1d_candles(c, perp, "binance_1d", days) &&
                  db::store_1d_candles(c, perp, "spot_1d", days);
    for (const auto* kind : {"premium", "mark", "index"}) {
      stored = stored && db::store_price_1m(c, perp, kind, prices);
    }
    // The two arrays grow side by side in one loop and are joined at the end; caps starts with the
    // comma that parts it from the prices.
    std::string chart = R"({"prices":[)";
    std::string caps = R"(,"market_caps":[)";
    // Counting down puts the oldest day first and ends on the cursor's day, 366 points in all. The
    // last point gets no comma, or the JSON would not parse.
    for (int i = 365; i >= 0; --i) {
      const auto t = std::to_string(cursor_of_bench - cursor_of_bench % day_of_bench - i * day_of_bench);
      chart += "[" + t + ",1.01]" + (i > 0 ? "," : "");
      caps += "[" + t + ",2.5e8]" + (i > 0 ? "," : "");
    }
    chart += "]" + caps + "]}";
    stored = stored && db::cg_cache_put(c, "cg:id:ABC", 0, boost::json::parse(R"({"id":"abc"})")) &&
             db::cg_cache_put(c, "cg:markets:abc", 0,
                              boost::json::parse(R"({"current_price":1.1,"fully_diluted_valuation":5e8,
                                "total_supply":5e8,"max_supply":1e9,"ath":3.2,"ath_date":"2021-11-10T14:24:11.849Z"})")) &&
             db::cg_cache_put(c, "cg:chart:abc", 0, boost::json::parse(chart)) &&
             db::store_snapshot(c, perp, cursor_of_bench - 5 * minute_of_bench, Data{.open_interest_usd = 4e7});
    // One check is enough for the whole chain: && skips the stores after a failure and leaves the
    // flag false.
    if (!stored) {
      std::abort();
    }
    for (const auto* kind : {"oi_5m", "glsr_5m", "ttar_5m", "ttpr_5m", "taker_5m"}) {
      store_statistics(c, kind, 300'000, 36 * hour_of_bench);
    }
    for (const auto* kind : {"oi_1h", "glsr_1h"}) {
      store_statistics(c, kind, hour_of_bench, 30 * day_of_bench);
    }
  }
  ~PanelFile() {
    // The connection has to close before its directory goes, so that SQLite is done with the
    // database and its side files.
    conn.reset();
    std::filesystem::remove_all(path.parent_path());
  }

  std::filesystem::path path;
  std::optional<db::Connection> conn;
};

PanelFile& panel_file() {
  // Built on the first call and kept until the process ends, so the slow filling happens once and
  // before the timed loop of whichever benchmark asks first.
  static PanelFile file;
  return file;
}

void BM_PanelAtCursor(benchmark::State& state) {
  auto& file = panel_file();
  const auto symbols = types::spot_symbol_for_perp(perp);
  for (auto _ : state) {
    // Only this call gets the connection; the snapshot and the panel are computed from what it
    // returns. It sits inside the loop so that each iteration pays for the reads again.
    auto inputs = load_metric_series(*file.conn, symbols, cursor_of_bench);
    if (!inputs) {
      state.SkipWithError(inputs.error().c_str());
      return;
    }
    const auto card = build_metrics_panel(build_snapshot(*inputs), 1.0, false);
    benchmark::DoNotOptimize(card.rows.data());
  }
}
BENCHMARK(BM_PanelAtCursor)->Unit(benchmark::kMicrosecond);

// The same twenty reads as bare prepared statements, every column of every row read into a sum.
struct BareRead {
  std::string sql;
  // Sets the parameters anew each round. The binders below capture by copy, since they run long
  // after the helper that made them has returned and its arguments are gone.
  std::function<void(SQLite::Statement&)> bind;
};

void BM_BarePanelSelects(benchmark::State& state) {
  auto& file = panel_file();
  const auto c = cursor_of_bench;
  // At 00:30 this is 00:00, so the 99-hour read takes 99 full hours and the 30 minutes of the
  // forming one, 5970 rows.
  const auto hour_floor = c - c % hour_of_bench;
  // Takes the newest n rows whose period has ended by the cursor. For an hourly kind at 00:30 the
  // row of 23:30 just qualifies, and the one stamped 00:30 does not.
  const auto statistic = [&](std::string kind, std::int64_t step, std::int64_t n) {
    return BareRead{"SELECT ts,v1,v2 FROM futures_data WHERE symbol=?1 AND kind=?2 AND ts+?3<=?4 ORDER BY ts DESC LIMIT ?5",
                    [=](SQLite::Statement& q) {
                      q.bind(1, perp), q.bind(2, kind), q.bind(3, step), q.bind(4, c), q.bind(5, n);
                    }};
  };
  const std::string minutes_sql =
      "SELECT open_time,o,h,l,c,volume,quote_volume,taker_buy_base,taker_buy_quote,trades FROM candles_1m "
      "WHERE symbol=?1 AND source=?2 AND open_time>=?3 AND open_time<=?4 ORDER BY open_time";
  // The upper bound is inclusive, so it is set one minute back: at 00:30 the last candle read is
  // the one opened at 00:29. From a day back that makes 1440 rows.
  const auto minutes = [&](std::string source, std::int64_t from) {
    return BareRead{minutes_sql, [=](SQLite::Statement& q) {
                      q.bind(1, perp), q.bind(2, source), q.bind(3, from), q.bind(4, c - minute_of_bench);
                    }};
  };
  const auto price_at = [&](std::string kind) {
    return BareRead{"SELECT open_time,close FROM price_1m WHERE symbol=?1 AND kind=?2 AND open_time<=?3 "
                    "ORDER BY open_time DESC LIMIT 1",
                    [=](SQLite::Statement& q) { q.bind(1, perp), q.bind(2, kind), q.bind(3, c); }};
  };
  // A day counts only once it has closed, and the seven newest such days are read.
  const auto daily = [&](std::string source) {
    return BareRead{"SELECT open_time,h,l,c,qv FROM candles_1d WHERE symbol=?1 AND source=?2 AND open_time+?3<=?4 "
                    "ORDER BY open_time DESC LIMIT ?5",
                    [=](SQLite::Statement& q) {
                      q.bind(1, perp), q.bind(2, source), q.bind(3, day_of_bench), q.bind(4, c), q.bind(5, 7);
                    }};
  };
  const auto cached = [](std::string key) {
    return BareRead{"SELECT fetched_ms,json FROM cg_cache WHERE key=?1", [=](SQLite::Statement& q) { q.bind(1, key); }};
  };
  std::vector<BareRead> reads{
      minutes("spot", c - day_of_bench),
      minutes("binance", c - day_of_bench),
      {"SELECT funding_time, rate FROM funding_history WHERE symbol=?1 AND funding_time<=?2 ORDER BY funding_time "
       "DESC LIMIT ?3",
       [=](SQLite::Statement& q) { q.bind(1, perp), q.bind(2, c), q.bind(3, 22); }},
      {"SELECT close FROM price_1m WHERE symbol=?1 AND kind=?2 AND open_time>=?3 AND open_time<=?4 ORDER BY open_time",
       [=](SQLite::Statement& q) { q.bind(1, perp), q.bind(2, "premium"), q.bind(3, c - 2 * hour_of_bench), q.bind(4, c); }},
      price_at("mark"),
      price_at("index"),
      statistic("oi_5m", 300'000, 1),
      statistic("glsr_5m", 300'000, 1),
      statistic("ttar_5m", 300'000, 1),
      statistic("ttpr_5m", 300'000, 1),
      statistic("taker_5m", 300'000, 1),
      statistic("oi_1h", hour_of_bench, 24),
      statistic("glsr_1h", hour_of_bench, 23),
      minutes("binance", hour_floor - 99 * hour_of_bench),
      daily("spot_1d"),
      daily("binance_1d"),
      {"SELECT MAX(h) FROM candles_1d WHERE symbol=?1 AND source=?2 AND open_time+86400000<=?3",
       [=](SQLite::Statement& q) { q.bind(1, perp), q.bind(2, "binance_1d"), q.bind(3, c); }},
      minutes("binance", c - c % day_of_bench),
      {"SELECT ts,data FROM snapshots WHERE symbol=?1 AND ts<=?2 AND ts>=?3 ORDER BY ts DESC LIMIT 1",
       [=](SQLite::Statement& q) { q.bind(1, perp), q.bind(2, c), q.bind(3, c - 900'000); }},
      cached("cg:id:ABC"),
      cached("cg:markets:abc"),
      cached("cg:chart:abc"),
  };
  // Prepared once outside the timing, so the loop measures binding and stepping, not SQL
  // compilation. Statement i belongs to reads[i], and both lists must keep the same order.
  std::vector<SQLite::Statement> statements;
  for (const auto& read : reads) {
    statements.emplace_back(file.conn->db(), read.sql);
  }
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      auto& query = statements[i];
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset comes before the bind.
      query.reset();
      reads[i].bind(query);
      while (query.executeStep()) {
        for (int column = 0; column < query.getColumnCount(); ++column) {
          const auto value = query.getColumn(column);
          // Text and blobs add their length in bytes, as the cached JSON and the snapshot have no
          // useful number in them; the rest is added as a double.
          sum += value.isText() || value.isBlob() ? static_cast<double>(value.getBytes()) : value.getDouble();
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_BarePanelSelects)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune::bt
