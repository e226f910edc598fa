/*
 * Brings a store up and takes it down. Opening checks for a leftover log, connects, migrates,
 * starts the trade writer and, if needed, runs the big-trades rebuild on a thread; an early return
 * destroys the partly filled Impl, whose destructor copes with members not yet set. The Store
 * methods here either forward to the writer or use a separate connection, so none takes the
 * store's mutex.
 */
#include <pthread.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "store/bigtrades.hpp"
#include "store/schema.hpp"
#include "store/store.hpp"
#include "store/store_impl.hpp"

namespace kestrune::store {

Store::Impl::~Impl() {
  stop_rebuild.store(true);
  if (rebuild.joinable()) {
    rebuild.join();
  }
  // The prepared statements must go before the connection they belong to.
  writer.reset();
  statements.reset();
  conn.reset();
}

void batch_write(SQLite::Database& conn, const std::function<void()>& body) {
  if (conn.tryExec("BEGIN DEFERRED") != 0) {
    return;
  }
  try {
    body();
  } catch (...) {
    // The rollback comes before the rethrow, so the connection is out of the transaction when the
    // caller handles the error.
    conn.tryExec("ROLLBACK");
    throw;
  }
  // A commit refused as busy keeps its transaction open, and the next BEGIN on this connection
  // would then fail.
  if (conn.tryExec("COMMIT") != 0) {
    conn.tryExec("ROLLBACK");
  }
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() = default;

const std::filesystem::path& Store::path() const { return impl_->path; }
bool Store::opened_after_unclean_stop() const { return impl_->unclean; }

std::expected<void, std::string> Store::quick_check() {
  auto conn = open_connection(impl_->path, impl_->options.writer.busy_wait);
  if (!conn) {
    return std::unexpected(conn.error());
  }
  std::string found;
  try {
    SQLite::Statement check(**conn, "PRAGMA quick_check");
    // A sound file yields the single row "ok", which leaves found empty; other rows are joined
    // with "; ".
    while (check.executeStep()) {
      const auto line = check.getColumn(0).getString();
      if (line != "ok") {
        found += found.empty() ? line : "; " + line;
      }
    }
  } catch (const SQLite::Exception& error) {
    found = error.what();
  }
  if (!found.empty()) {
    return std::unexpected(std::move(found));
  }
  return {};
}

void Store::queue_trade(const types::Trade& trade) { impl_->writer->queue(trade); }
void Store::queue_trades(types::TradeBatch trades) { impl_->writer->queue(std::move(trades)); }
void Store::flush_writer() { impl_->writer->flush(); }
std::uint64_t Store::writer_dropped() const { return impl_->writer->loss().trades_lost; }
WriterLoss Store::writer_loss() const { return impl_->writer->loss(); }
std::vector<LostWindow> Store::take_lost_windows() { return impl_->writer->take_lost_windows(); }

std::expected<std::shared_ptr<Store>, std::string> open_store(const std::filesystem::path& path, StoreOptions options) {
  auto impl = std::make_unique<Store::Impl>();
  impl->path = path;
  impl->options = options;
  // A clean close of the last connection folds the log into the file and deletes it.
  std::error_code no_log;
  // Must run before the first connection, which can itself create or recover the log. For a
  // missing file file_size returns the largest value, which is above 0, so the error code has to
  // be tested as well.
  impl->unclean = std::filesystem::file_size(path.string() + "-wal", no_log) > 0 && !no_log;
  auto conn = open_connection(path, options.writer.busy_wait);
  if (!conn) {
    return std::unexpected(conn.error());
  }
  impl->conn = std::move(*conn);
  const auto rebuild_needed = migrate_schema(*impl->conn);
  if (!rebuild_needed) {
    return std::unexpected(rebuild_needed.error());
  }
  // A failed start of the rebuild leaves "bigtrades_v" absent, so the next open tries again.
  std::optional<std::int64_t> rebuild_upto;
  if (*rebuild_needed) {
    if (auto last = begin_bigtrades_rebuild(*impl->conn)) {
      rebuild_upto = *last;
    }
  }
  auto writer = TradeWriter::start(path, options.writer);
  if (!writer) {
    return std::unexpected(writer.error());
  }
  impl->writer = std::move(*writer);
  impl->statements = std::make_unique<StatementCache>(*impl->conn);
  if (rebuild_upto) {
    try {
      // The path and bound are copied, but the stop flag is a reference into Impl. That holds
      // because moving the unique_ptr does not move the Impl, and its destructor joins the thread
      // before the flag dies.
      impl->rebuild = std::thread(
          [path, upto = *rebuild_upto, &stop = impl->stop_rebuild] {
            pthread_setname_np(pthread_self(), "kst-rebuild");
            rebuild_bigtrades(path, upto, stop);
          });
    } catch (const std::system_error&) {
      return std::unexpected("failed to spawn thread");
    }
  }
  return std::make_shared<Store>(std::move(impl));
}

}  // namespace kestrune::store
