// A market store in a fresh folder, with a raw connection of the test's own for setting up and reading rows.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/store.hpp"
#include "store/trade_writer.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::store::testing {

using namespace std::chrono_literals;

// Short pauses so the tests that meet an unanswered flush finish quickly. The lock wait stays as it is: the
// store's own threads hold the write lock for a moment now and then, and a slow machine must not turn that
// into a dropped write.
inline StoreOptions fast_options() {
  StoreOptions options;
  options.writer.busy_pause = 5ms;
  options.writer.flush_wait = 5s;
  return options;
}

inline SQLite::Database raw_connection(const std::filesystem::path& path) {
  SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, /*busyTimeoutMs=*/5000);
  return db;
}

inline std::int64_t count_rows(const std::filesystem::path& path, const std::string& sql) {
  auto db = raw_connection(path);
  SQLite::Statement query(db, sql);
  query.executeStep();
  return query.getColumn(0).getInt64();
}

// The ids in a trades table in the order they were stored.
inline std::vector<std::int64_t> stored_ids(const std::filesystem::path& path, const std::string& table) {
  auto db = raw_connection(path);
  SQLite::Statement query(db, "SELECT id FROM " + table + " ORDER BY rowid");
  std::vector<std::int64_t> ids;
  while (query.executeStep()) {
    ids.push_back(query.getColumn(0).getInt64());
  }
  return ids;
}

// Polls until the condition holds or the deadline passes; returns the last result.
inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

class StoreTest : public ::testing::Test {
protected:
  std::filesystem::path db_path() const { return dir_ / "tallowmere.db"; }

  std::shared_ptr<Store> open(StoreOptions options = fast_options()) {
    auto store = open_store(db_path(), options);
    EXPECT_TRUE(store.has_value()) << store.error();
    return store ? *store : nullptr;
  }

  void exec(const std::string& sql) const {
    auto db = raw_connection(db_path());
    db.exec(sql);
  }

  std::int64_t count(const std::string& sql) const { return count_rows(db_path(), sql); }

  // The store's writer timing that writes only when full or asked.
  static WriterTiming asked_only_timing() {
    auto timing = fast_options().writer;
    timing.max_age = std::chrono::hours(1);
    return timing;
  }

  // A writer of the test's own on a new store file with the schema in place, the store's writer gone. Drops what
  // an earlier case left, so call it once the earlier case's writer is closed.
  std::unique_ptr<TradeWriter> start_writer(WriterTiming timing = asked_only_timing()) {
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    EXPECT_NE(open(), nullptr);
    auto writer = TradeWriter::start(db_path(), timing);
    EXPECT_TRUE(writer.has_value()) << writer.error();
    return writer ? std::move(*writer) : nullptr;
  }

  kestrune::testing::TempDir dir_;
};

inline types::Trade make_trade(std::int64_t ts, double px = 10, double sz = 1, std::string symbol = "BTCUSDT") {
  return types::Trade{.symbol = std::move(symbol), .px = px, .sz = sz, .ts = ts, .id = ts};
}

}  // namespace kestrune::store::testing
