#include "bt/db/connection.hpp"

#include <chrono>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include "bt/db/migrate.hpp"
#include "store/connection.hpp"

namespace kestrune::bt::db {

Connection::Connection(std::unique_ptr<SQLite::Database> opened)
    : database(std::move(opened)), cache(std::make_unique<store::StatementCache>(*database)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
// The statements go before the database they were prepared on.
Connection::~Connection() { cache.reset(); }

namespace {

constexpr std::chrono::milliseconds busy_wait{15000};

// Connections opening a new file at once each need the file alone to switch it to WAL, and SQLite refuses the
// later one at once instead of waiting (both waiting would deadlock), so the switch is tried again until the
// busy wait's end; the refused one finds the file switched.
void use_wal(SQLite::Database& database) {
  const auto give_up = std::chrono::steady_clock::now() + busy_wait;
  for (;;) {
    try {
      database.exec("PRAGMA journal_mode=WAL");
      return;
    } catch (const SQLite::Exception& error) {
      if (error.getErrorCode() != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up) {
        throw;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

std::expected<Connection, std::string> open(const std::filesystem::path& path) {
  auto opened = store::open_connection(path, busy_wait);
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  try {
    use_wal(**opened);
    (*opened)->exec("PRAGMA synchronous=NORMAL");
  } catch (const SQLite::Exception& error) {
    return std::unexpected(std::string(error.what()));
  }
  if (auto migrated = migrate(**opened); !migrated) {
    return std::unexpected(std::move(migrated.error()));
  }
  return Connection(std::move(*opened));
}

}  // namespace kestrune::bt::db
