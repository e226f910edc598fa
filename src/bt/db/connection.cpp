#include "bt/db/connection.hpp"

#include <SQLiteCpp/Database.h>

#include "bt/db/migrate.hpp"
#include "store/connection.hpp"

namespace kestrune::bt::db {

Connection::Connection(std::unique_ptr<SQLite::Database> opened)
    : database(std::move(opened)), cache(std::make_unique<store::StatementCache>(*database)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
// The statements go before the database they were prepared on.
Connection::~Connection() { cache.reset(); }

std::expected<Connection, std::string> open(const std::filesystem::path& path) {
  auto opened = store::open_connection(path, std::chrono::milliseconds{15000});
  if (!opened) {
    return std::unexpected(std::move(opened.error()));
  }
  try {
    (*opened)->exec("PRAGMA journal_mode=WAL");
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
