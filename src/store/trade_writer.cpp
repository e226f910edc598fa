#include "store/trade_writer.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "app/log/log.hpp"
#include "store/bigtrades.hpp"
#include "store/connection.hpp"
#include "store/store_log.hpp"
#include "store/trade_row.hpp"

namespace kestrune::store {

using WriterClock = std::chrono::steady_clock;
using FlushReply = std::shared_ptr<std::promise<void>>;
using WriterMsg = std::variant<types::Trade, std::vector<types::Trade>, FlushReply>;

struct TradeWriter::Channel {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<WriterMsg> queue;
  bool closed = false;
  std::promise<void> finished;

  void send(WriterMsg msg) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(msg));
    }
    wake.notify_one();
  }
};

namespace {

enum class BatchOutcome { written, locked };

std::string insert_sql(std::string_view table, std::size_t rows) {
  auto sql = fmt::format("INSERT INTO {}(ts,src,sym,px,sz,side,id) VALUES(?,?,?,?,?,?,?)", table);
  for (std::size_t row = 1; row < rows; ++row) {
    sql += ",(?,?,?,?,?,?,?)";
  }
  return sql;
}

using TradeRows = std::span<const types::Trade* const>;

// The inserts of one table, prepared once: insert_chunk_rows rows at a time for the bulk of a batch, one row
// for the rest.
class TableInsert {
public:
  TableInsert(SQLite::Database& db, std::string_view table)
      : chunk_(db, insert_sql(table, insert_chunk_rows)), one_(db, insert_sql(table, 1)) {}

  // Inside the open transaction. False when the database is locked: the caller rolls back and keeps the batch.
  // Any other failure of a row loses that row only.
  bool insert(TradeRows rows) {
    while (rows.size() >= insert_chunk_rows) {
      if (!insert_chunk(rows.first(insert_chunk_rows))) {
        return false;
      }
      rows = rows.subspan(insert_chunk_rows);
    }
    return insert_each(rows);
  }

private:
  // A failed INSERT undoes its own rows only, so a chunk that fails for any reason but the lock goes again row
  // by row to keep its good rows.
  bool insert_chunk(TradeRows rows) {
    for (std::size_t row = 0; row < insert_chunk_rows; ++row) {
      bind_trade_row(chunk_, *rows[row], static_cast<int>(row));
    }
    const int result = chunk_.tryExecuteStep();
    chunk_.tryReset();
    if (is_busy(result)) {
      return false;
    }
    return result == SQLITE_DONE || insert_each(rows);
  }

  bool insert_each(TradeRows rows) {
    for (const auto* trade : rows) {
      bind_trade_row(one_, *trade);
      const int result = one_.tryExecuteStep();
      one_.tryReset();
      if (is_busy(result)) {
        return false;
      }
    }
    return true;
  }

  SQLite::Statement chunk_;
  SQLite::Statement one_;
};

// One transaction for the buffer. A locked database keeps the batch for another try; any other failure of a row
// loses that row only, and a failed begin or commit loses the batch, as the rows could not be told apart then.
class BatchWriter {
public:
  // Throws SQLite::Exception when a table is missing.
  explicit BatchWriter(SQLite::Database& db) : db_(db), trades_(db, "trades"), bigtrades_(db, "bigtrades") {}

  BatchOutcome write(std::vector<types::Trade>& buffer) {
    if (buffer.empty()) {
      return BatchOutcome::written;
    }
    const int begun = db_.tryExec("BEGIN DEFERRED");
    if (is_busy(begun)) {
      return BatchOutcome::locked;
    }
    if (begun != 0) {
      buffer.clear();
      return BatchOutcome::written;
    }
    all_.clear();
    big_.clear();
    for (const auto& trade : buffer) {
      all_.push_back(&trade);
      if (trade.px * trade.sz >= big_trade_notional) {
        big_.push_back(&trade);
      }
    }
    const bool kept_all = trades_.insert(all_) && bigtrades_.insert(big_);
    const int committed = kept_all ? db_.tryExec("COMMIT") : 0;
    if (!kept_all || committed != 0) {
      db_.tryExec("ROLLBACK");
      if (!kept_all || is_busy(committed)) {
        return BatchOutcome::locked;
      }
    }
    buffer.clear();
    return BatchOutcome::written;
  }

private:
  SQLite::Database& db_;
  TableInsert trades_;
  TableInsert bigtrades_;
  std::vector<const types::Trade*> all_;  // the buffer's rows for each table, kept to reuse their room
  std::vector<const types::Trade*> big_;
};

class WriterLoop {
public:
  WriterLoop(std::unique_ptr<SQLite::Database> db, std::shared_ptr<TradeWriter::Channel> channel, WriterTiming timing)
      : db_(std::move(db)), batches_(*db_), channel_(std::move(channel)), timing_(timing) {
    buffer_.reserve(batch_room);
  }

  void run() {
    std::deque<WriterMsg> taken;
    bool closed = false;
    while (!closed) {
      {
        std::unique_lock lock(channel_->mutex);
        const auto ready = [&] { return !channel_->queue.empty() || channel_->closed; };
        if (buffer_.empty()) {
          channel_->wake.wait(lock, ready);
        } else {
          channel_->wake.wait_until(lock, oldest_ + timing_.max_age, ready);
        }
        taken.swap(channel_->queue);
        closed = channel_->closed;
      }
      for (auto& msg : taken) {
        handle(msg);
      }
      taken.clear();
      if (!buffer_.empty() && WriterClock::now() >= oldest_ + timing_.max_age) {
        write_buffer();
      }
    }
    write_buffer();
  }

private:
  // Room for the largest batch and a little more, allocated once.
  static constexpr std::size_t batch_room = 4096;

  void handle(WriterMsg& msg) {
    if (auto* reply = std::get_if<FlushReply>(&msg)) {
      write_buffer();
      (*reply)->set_value();
      return;
    }
    if (auto* trades = std::get_if<std::vector<types::Trade>>(&msg)) {
      for (auto& trade : *trades) {
        take(std::move(trade));
      }
      return;
    }
    take(std::move(std::get<types::Trade>(msg)));
  }

  void take(types::Trade trade) {
    if (buffer_.empty()) {
      oldest_ = WriterClock::now();
    }
    buffer_.push_back(std::move(trade));
    if (buffer_.size() >= timing_.batch_rows) {
      write_buffer();
    }
  }

  // Returns only once the buffer is on disk: a locked batch waits and goes again, it is never dropped.
  void write_buffer() {
    bool reported = false;
    while (batches_.write(buffer_) == BatchOutcome::locked) {
      if (!reported) {
        app::log::warn(store_target, "trade writer: database is locked, keeping {} trades to write again",
                       buffer_.size());
        reported = true;
      }
      std::this_thread::sleep_for(timing_.busy_pause);
    }
  }

  std::unique_ptr<SQLite::Database> db_;
  BatchWriter batches_;
  std::shared_ptr<TradeWriter::Channel> channel_;
  WriterTiming timing_;
  std::vector<types::Trade> buffer_;
  WriterClock::time_point oldest_{};
};

}  // namespace

std::expected<std::unique_ptr<TradeWriter>, std::string> TradeWriter::start(const std::filesystem::path& path,
                                                                            WriterTiming timing) {
  auto db = open_connection(path, timing.busy_wait);
  if (!db) {
    return std::unexpected(db.error());
  }
  try {
    // A multi-row insert keeps a statement journal, so that a failed chunk undoes only its own rows. Spilled to a
    // temporary file past 64 KiB, it made the writer issue some 30 times as many page writes.
    (*db)->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;");
  } catch (const SQLite::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  auto channel = std::make_shared<Channel>();
  std::shared_ptr<WriterLoop> loop;
  try {
    loop = std::make_shared<WriterLoop>(std::move(*db), channel, timing);
  } catch (const SQLite::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::unique_ptr<TradeWriter> writer(new TradeWriter(channel, timing));
  try {
    writer->thread_ = std::thread([loop = std::move(loop), channel] {
      loop->run();
      channel->finished.set_value();
    });
  } catch (const std::system_error&) {
    return std::unexpected("failed to spawn thread");
  }
  return writer;
}

TradeWriter::TradeWriter(std::shared_ptr<Channel> channel, WriterTiming timing)
    : channel_(std::move(channel)), timing_(timing) {}

TradeWriter::~TradeWriter() {
  if (!thread_.joinable()) {
    return;
  }
  auto finished = channel_->finished.get_future();
  {
    std::lock_guard lock(channel_->mutex);
    channel_->closed = true;
  }
  channel_->wake.notify_one();
  if (finished.wait_for(timing_.close_wait) == std::future_status::ready) {
    thread_.join();
  } else {
    app::log::warn(store_target, "trade writer: still writing at close, leaving it to finish");
    thread_.detach();
  }
}

void TradeWriter::queue(types::Trade trade) { channel_->send(std::move(trade)); }

void TradeWriter::queue(std::vector<types::Trade> trades) {
  if (!trades.empty()) {
    channel_->send(std::move(trades));
  }
}

void TradeWriter::flush() {
  auto reply = std::make_shared<std::promise<void>>();
  auto written = reply->get_future();
  channel_->send(std::move(reply));
  written.wait_for(timing_.flush_wait);
}

}  // namespace kestrune::store
