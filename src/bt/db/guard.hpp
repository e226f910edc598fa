// How the replay database's operations answer: SQLite's and the row readers' exceptions become the message, and
// the statements handed out are reset, so none keeps a read snapshot open after the call.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>

#include "bt/db/connection.hpp"
#include "store/connection.hpp"

namespace SQLite {
class Database;
}  // namespace SQLite

namespace kestrune::bt::db {

template <typename Body>
auto guarded(Connection& conn, Body&& body) -> std::expected<std::invoke_result_t<Body&>, std::string> {
  struct Release {
    Connection& conn;
    ~Release() { conn.statements().release(); }
  } release{conn};
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
      body();
      return {};
    } else {
      return body();
    }
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// "BEGIN DEFERRED", the body, "COMMIT"; a throwing body or a failing COMMIT is rolled back and rethrown, so a
// batch lands whole or not at all.
void in_transaction(SQLite::Database& db, const std::function<void()>& body);

}  // namespace kestrune::bt::db
