// A replay database in a fresh folder, and the raw look-ups the tests check it with.
#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "bt/db/connection.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::bt::db::testing {

// The answer of an operation expected to succeed; a failure is reported and reads as T{}.
template <typename T>
T answered(std::expected<T, std::string> result) {
  EXPECT_TRUE(result.has_value()) << result.error();
  return result ? std::move(*result) : T{};
}

class ReplayDb : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = open(dir_ / "replay.sqlite");
    ASSERT_TRUE(opened) << opened.error();
    conn_ = std::make_unique<Connection>(std::move(*opened));
  }

  Connection& conn() { return *conn_; }
  SQLite::Database& db() { return conn_->db(); }
  std::int64_t count(const std::string& sql) { return db().execAndGet(sql).getInt64(); }

  // Makes every write to `table` fail with "injected fault", as a full disk would.
  void fail_inserts_into(const std::string& table) {
    db().exec("CREATE TEMP TRIGGER fault_" + table + " BEFORE INSERT ON main." + table +
              " BEGIN SELECT RAISE(ABORT, 'injected fault'); END");
  }

  kestrune::testing::TempDir dir_;
  std::unique_ptr<Connection> conn_;
};

}  // namespace kestrune::bt::db::testing
