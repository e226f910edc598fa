// The recorder's snapshot at a replay cursor, as the trainer's panel looks it up, over 150 coins of 2 880 snapshots
// each (ten days at five minutes): `load_snapshot_at` against its anchor, a bare prepared SELECT of the same row
// with zlib's `uncompress` of its bytes and no reading of the record. Budget: at most 2x the anchor.
#include <benchmark/benchmark.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bt/data.hpp"
#include "bt/db/connection.hpp"
#include "bt/db/snapshots.hpp"

namespace kestrune::bt::db {
namespace {

constexpr int coins = 150;
constexpr std::int64_t per_coin = 2880;
constexpr std::int64_t every_ms = 300'000;
constexpr std::int64_t first_ms = 1'735'689'600'000;
// Three snapshot intervals, so a cursor less than five minutes past a stored snapshot is well
// within the limit.
constexpr std::int64_t max_age_ms = 900'000;
constexpr std::size_t variants = 64;

std::string symbol_of(int coin) { return "C" + std::to_string(coin) + "USDT"; }

// A recorder's record: every measured value set, each variant slightly different.
Data recorded(std::size_t variant) {
  // Scales from 1 for variant 0 up to about 1.65 for variant 63. Dividing by 97 gives most values
  // long fractions rather than short round ones.
  const double v = 1 + static_cast<double>(variant) / 97;
  return Data{.price = 1.2345 * v, .price_change_pct_24h = -3.21 * v, .spot_volume_usd = 1.234e6 * v,
              .futures_volume_usd = 9.87e6 * v, .funding_rate_8h = 0.0125 * v, .funding_rate_1h = 0.0016 * v,
              .index_price = 1.2339 * v, .basis_pct = 0.048 * v, .open_interest_contracts = 3.2e7 * v,
              .open_interest_usd = 3.95e7 * v, .global_long_short_ratio = 1.83 * v,
              .top_trader_account_ratio = 1.52 * v, .top_trader_position_ratio = 1.21 * v,
              .taker_buy_sell_ratio = 0.97 * v, .oi_change_pct_24h = 4.4 * v, .funding_avg_7d_pct = 0.0101 * v,
              .funding_interval_hours = 8, .funding_flip = "to_positive", .global_ratio_24h_min = 1.5 * v,
              .global_ratio_24h_max = 2.1 * v, .ratio_extreme = "high", .rsi_14 = 61.7 * v,
              .realized_vol_24h_pct = 4.8 * v, .weekly_volume_median_usd = 8.1e6 * v, .market_cap = 1.5e8 * v,
              .fdv = 3.1e8 * v, .circulating_supply = 1.2e8 * v, .total_supply = 2.5e8 * v, .max_supply = 1e9,
              .ath = 4.56 * v, .ath_change_pct = -72.9 * v};
}

// 432 000 snapshots written in one transaction, from 64 encoded records; built once for both benchmarks.
struct SnapshotFile {
  SnapshotFile() {
    const auto dir = std::filesystem::temp_directory_path() / ("kestrune_snapshot_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    path = dir / "replay.db";
    auto opened = open(path);
    if (!opened) {
      std::abort();
    }
    // Held in an optional so that the destructor can close the connection before the members are
    // destroyed.
    conn.emplace(std::move(*opened));
    std::array<std::string, variants> encoded;
    for (std::size_t i = 0; i < variants; ++i) {
      // Encoding happens 64 times here instead of once for each of the 432 000 rows, which keeps
      // the setup short.
      encoded[i] = encode_snapshot(recorded(i));
    }
    SQLite::Transaction transaction(conn->db());
    SQLite::Statement insert(conn->db(), "INSERT INTO snapshots(symbol,ts,mask,data) VALUES (?1,?2,15,?3)");
    for (int coin = 0; coin < coins; ++coin) {
      for (std::int64_t n = 0; n < per_coin; ++n) {
        // The coin shifts the starting record, so neighbouring coins hold different data at the
        // same time: coin 3 at n = 62 takes record 65 % 64 = 1.
        const auto& bytes = encoded[static_cast<std::size_t>(n + coin) % variants];
        // An executed statement must be reset before it can be bound and run again; reusing it
        // saves compiling the INSERT for every row.
        insert.reset();
        insert.bind(1, symbol_of(coin));
        insert.bind(2, first_ms + n * every_ms);
        // Bound with an explicit length, hence stored as a blob: the encoded bytes may contain
        // zeros that would cut a C string short.
        insert.bind(3, bytes.data(), static_cast<int>(bytes.size()));
        insert.exec();
      }
    }
    // Without the commit, the transaction's destructor would roll all the rows back.
    transaction.commit();
    // Names are kept so that a look-up returns a reference and builds no string inside the timed
    // loops.
    for (int coin = 0; coin < coins; ++coin) {
      symbols.push_back(symbol_of(coin));
    }
  }
  ~SnapshotFile() {
    // Closes the database before its folder is removed.
    conn.reset();
    std::filesystem::remove_all(path.parent_path());
  }

  // The n-th look-up: coins in turn, cursors spread over the ten days and between snapshots.
  std::pair<const std::string&, std::int64_t> lookup(std::int64_t n) const {
    const auto& symbol = symbols[static_cast<std::size_t>(n % coins)];
    // 7919 shares no factor with 2 880, so the index passes through all snapshots before
    // repeating: n = 1 gives 2 159, n = 2 gives 1 438. The last term puts the cursor 0 to 4
    // minutes after that snapshot, short of the next one at 5, so the indexed snapshot is the one
    // to be found. Coin and index together repeat after 14 400 calls.
    return {symbol, first_ms + (n * 7919 % per_coin) * every_ms + (n % 5) * 60'000};
  }

  std::filesystem::path path;
  std::optional<Connection> conn;
  std::vector<std::string> symbols;
};

SnapshotFile& snapshot_file() {
  static SnapshotFile file;
  return file;
}

void BM_LoadSnapshotAt(benchmark::State& state) {
  auto& file = snapshot_file();
  // Both benchmarks count from 0 and so ask for the same sequence of coins and cursors.
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto [symbol, t] = file.lookup(n++);
    auto found = load_snapshot_at(*file.conn, symbol, t, max_age_ms);
    // Two separate outcomes end the run: the call failed, or it succeeded without finding a
    // snapshot. Every cursor has one in range, so neither is expected.
    if (!found || !*found) {
      state.SkipWithError("no snapshot");
      return;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoadSnapshotAt)->Unit(benchmark::kMicrosecond);

void BM_BareSnapshotRowAndUncompress(benchmark::State& state) {
  auto& file = snapshot_file();
  // Prepared once, outside the loop, so only binding and stepping are timed. The range on ts is
  // inclusive at both ends, and the descending order with LIMIT 1 picks the newest row.
  SQLite::Statement query(file.conn->db(),
                          "SELECT ts,data FROM snapshots WHERE symbol=?1 AND ts<=?2 AND ts>=?3 ORDER BY ts DESC LIMIT 1");
  // Reused by every iteration. A record that unpacks to more than 4 096 bytes makes uncompress
  // fail and ends the benchmark.
  std::array<Bytef, 4096> text;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto [symbol, t] = file.lookup(n++);
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    query.reset();
    query.bind(1, symbol);
    query.bind(2, t);
    query.bind(3, t - max_age_ms);
    if (!query.executeStep()) {
      state.SkipWithError("no snapshot");
      return;
    }
    const auto data = query.getColumn(1);
    // The pointer belongs to the statement's current row and is valid only until the next step or
    // reset, so the bytes are unpacked within this iteration.
    const auto* bytes = static_cast<const Bytef*>(data.getBlob());
    // Goes in as the buffer's capacity and comes back as the unpacked length, so it has to be set
    // afresh each time.
    uLongf size = text.size();
    // The zlib stream starts at the blob's second byte; the first is skipped and the length is
    // reduced by one to match.
    if (uncompress(text.data(), &size, bytes + 1, static_cast<uLong>(data.getBytes() - 1)) != Z_OK) {
      state.SkipWithError("not a zlib stream");
      return;
    }
    benchmark::DoNotOptimize(size);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSnapshotRowAndUncompress)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrune::bt::db
