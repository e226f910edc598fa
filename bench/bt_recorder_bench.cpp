// One recorder cycle's work after its answers are in, for 150 coins: each coin's recorded Binance bodies parsed,
// read into its market record, encoded and stored as a snapshot with its range. The anchor parses the same
// bodies with Boost.JSON and INSERTs the same snapshot bytes with a bare prepared statement, one commit a coin
// as the store makes. Goal: at most 2x the anchor.
#include <benchmark/benchmark.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "bt/db/connection.hpp"
#include "bt/db/snapshots.hpp"
#include "bt/live/live_answers.hpp"

namespace kestrune::bt {
namespace {

// Makes up the JSON answers of 150 coins and times two ways of getting them into a snapshots
// table. recorded_bodies writes the texts and parsed_answers turns them into LiveAnswers, the two
// being tied together only by position. Both benchmarks build the bodies and open a database of
// their own before the timed loop, then go through all coins once per iteration under a new
// timestamp.
constexpr int coins = 150;
constexpr std::size_t bodies_per_coin = 15;

// Joins count rows into a JSON array, with a comma before each row but the first; a count of zero
// gives an empty array.
std::string rows(int count, const std::function<std::string(int)>& row) {
  std::string out = "[";
  for (int index = 0; index < count; ++index) {
    out += (index == 0 ? "" : ",") + row(index);
  }
  return out + "]";
}

// A coin's fifteen answers in LiveAnswers' order, shaped and sized as Binance and CoinGecko send them.
std::array<std::string, bodies_per_coin> recorded_bodies(int coin) {
  // Bars are one hour apart and close one millisecond before the next one opens. The doubled
  // braces in the other formats are how fmt writes a literal brace.
  const auto kline = [](int index) {
    return fmt::format(R"([{},"2.01","2.05","1.98","{}","120000.5",{},"250000.25",1500,"60000.1","125000.2","0"])",
                       1'700'000'000'000 + index * 3'600'000, 2 + index % 7 * 0.01, 1'700'000'000'000 + index * 3'600'000 + 3'599'999);
  };
  const auto ratio = [](const char* key) {
    // The key is captured by value because ratio has already returned when rows calls this lambda.
    return [key](int index) {
      return fmt::format(R"({{"symbol":"T0USDT","{}":"{}","longAccount":"0.55","shortAccount":"0.45","timestamp":{}}})",
                         key, 1.1 + index % 5 * 0.01, 1'700'000'000'000 + index * 300'000);
    };
  };
  // Only the two tickers carry the coin's number; the other bodies are the same for each coin. The
  // name a snapshot is stored under comes from the benchmark loops, not from here.
  return {
      fmt::format(R"({{"symbol":"T{}USDT","lastPrice":"2.01","priceChangePercent":"1.5","quoteVolume":"5000000.5"}})", coin),
      fmt::format(R"({{"symbol":"T{}USDT","lastPrice":"2.00","priceChangePercent":"1.4","quoteVolume":"90000000.5"}})", coin),
      R"({"symbol":"T0USDT","markPrice":"2.001","indexPrice":"2.000","lastFundingRate":"0.0001","nextFundingTime":1})",
      R"({"symbol":"T0USDT","openInterest":"1500000.5","time":1700000000000})",
      rows(1, ratio("longShortRatio")),
      rows(1, ratio("longShortRatio")),
      rows(1, ratio("longShortRatio")),
      rows(1, ratio("buySellRatio")),
      rows(25, [](int index) {
        return fmt::format(R"({{"symbol":"T0USDT","sumOpenInterest":"1500000","sumOpenInterestValue":"{}","timestamp":{}}})",
                           3'000'000 + index * 1000, 1'700'000'000'000 + index * 3'600'000);
      }),
      rows(22, [](int index) {
        return fmt::format(R"({{"symbol":"T0USDT","fundingTime":{},"fundingRate":"0.0001","markPrice":"2.0"}})",
                           1'700'000'000'000 + index * 28'800'000);
      }),
      rows(24, ratio("longShortRatio")),
      rows(100, kline),
      rows(8, kline),
      rows(8, kline),
      R"({"id":"t0","symbol":"t0","current_price":2.0,"market_cap":150000000,"fully_diluted_valuation":300000000,
          "circulating_supply":75000000,"total_supply":150000000,"max_supply":150000000,"ath":9.5,
          "ath_change_percentage":-78.9,"price_change_percentage_24h":1.4})",
  };
}

// The table of fields has to follow the order of recorded_bodies: index 8, the 25-row list, lands
// in oi_history_1h. All fields have one type, so a swapped pair would still compile and only put
// answers in the wrong place.
LiveAnswers parsed_answers(const std::array<std::string, bodies_per_coin>& bodies) {
  LiveAnswers answers;
  std::optional<boost::json::value>* fields[] = {
      &answers.spot_ticker,    &answers.futures_ticker,   &answers.premium_index,        &answers.open_interest,
      &answers.global_ratio_5m, &answers.top_account_ratio_5m, &answers.top_position_ratio_5m,
      &answers.taker_ratio_5m, &answers.oi_history_1h,    &answers.funding_rates,        &answers.global_ratio_1h,
      &answers.klines_1h,      &answers.spot_klines_1d,   &answers.futures_klines_1d,    &answers.coingecko_market};
  for (std::size_t index = 0; index < bodies_per_coin; ++index) {
    *fields[index] = boost::json::parse(bodies[index]);
  }
  return answers;
}

struct ReplayFile {
  ReplayFile() {
    const auto dir = std::filesystem::temp_directory_path() / ("kestrune_recorder_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    path = dir / "replay.db";
    // Clears a database left behind under the same process id, so the rounds do not start on old
    // rows; a missing file is no error here.
    std::filesystem::remove(path);
    auto opened = db::open(path);
    if (!opened) {
      std::abort();
    }
    conn.emplace(std::move(*opened));
  }
  ~ReplayFile() {
    // Closes the database before its directory is deleted.
    conn.reset();
    std::filesystem::remove_all(path.parent_path());
  }
  std::filesystem::path path;
  std::optional<db::Connection> conn;
};

std::vector<std::array<std::string, bodies_per_coin>> all_bodies() {
  std::vector<std::array<std::string, bodies_per_coin>> out;
  for (int coin = 0; coin < coins; ++coin) {
    out.push_back(recorded_bodies(coin));
  }
  return out;
}

void BM_RecorderStoreCycle(benchmark::State& state) {
  const auto bodies = all_bodies();
  ReplayFile file;
  std::int64_t ts = 0;
  for (auto _ : state) {
    // Moves on by five minutes per round, so no symbol and timestamp pair is written twice in a
    // run and the table keeps growing by 150 rows.
    ts += 300'000;
    for (int coin = 0; coin < coins; ++coin) {
      const auto record = live_data_from_answers(parsed_answers(bodies[coin]));
      if (!db::store_snapshot(*file.conn, fmt::format("T{}USDT", coin), ts, record)) {
        std::abort();
      }
    }
  }
}
BENCHMARK(BM_RecorderStoreCycle)->Unit(benchmark::kMillisecond);

void BM_RecorderParseAndBareInsert(benchmark::State& state) {
  const auto bodies = all_bodies();
  // Encoded ahead of the timing, so the anchor inserts ready bytes and its loop leaves out the
  // work of reading the answers into a record and encoding it.
  std::vector<std::string> encoded;
  for (const auto& coin : bodies) {
    encoded.push_back(db::encode_snapshot(live_data_from_answers(parsed_answers(coin))));
  }
  ReplayFile file;
  // Declared after the file, so it is destroyed first and the statement is finalized while its
  // connection is still open.
  SQLite::Statement insert(file.conn->db(), "INSERT OR REPLACE INTO snapshots(symbol,ts,mask,data) VALUES (?1,?2,?3,?4)");
  std::int64_t ts = 0;
  for (auto _ : state) {
    ts += 300'000;
    for (int coin = 0; coin < coins; ++coin) {
      // The result is not used for the insert, so it is handed to DoNotOptimize to keep the
      // parsing in the measured work.
      benchmark::DoNotOptimize(parsed_answers(bodies[coin]));
      insert.bind(1, fmt::format("T{}USDT", coin));
      insert.bind(2, ts);
      insert.bind(3, 1);
      insert.bind(4, encoded[coin].data(), static_cast<int>(encoded[coin].size()));
      // No transaction is open, so SQLite commits at each exec. One transaction around the loop
      // would turn 150 commits into one and make the anchor far cheaper than the store it is
      // compared with.
      insert.exec();
      insert.reset();
    }
  }
}
BENCHMARK(BM_RecorderParseAndBareInsert)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::bt
