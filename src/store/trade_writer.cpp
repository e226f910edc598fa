#include "store/trade_writer.hpp"

#include <pthread.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "log/log.hpp"
#include "store/bigtrades.hpp"
#include "store/connection.hpp"
#include "store/loss_lines.hpp"
#include "store/lost_windows.hpp"
#include "store/store_log.hpp"
#include "store/trade_row.hpp"

namespace kestrune::store {

using FlushReply = std::shared_ptr<std::promise<void>>;
using WriterMsg = std::variant<types::Trade, std::vector<types::Trade>, FlushReply>;

struct TradeWriter::Channel {
  explicit Channel(std::size_t cap) : cap_rows(cap) {}

  static constexpr std::size_t no_wake = std::numeric_limits<std::size_t>::max();

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<WriterMsg> queue;
  const std::size_t cap_rows;
  std::size_t queued_rows = 0;
  std::size_t controls = 0;            // flush requests in the queue
  std::size_t wake_at_rows = no_wake;  // set by the waiting writer: a send that brings this many rows wakes it
  bool closed = false;
  bool dropping = false;  // since the writer last took the queue
  std::promise<void> finished;
  std::atomic<std::int64_t> clock_seen_ms{0};
  std::atomic<std::uint64_t> dropped{0};
  const types::Clock* wall = nullptr;
  mutable std::mutex loss_mutex;
  WriterLoss loss;
  LostWindows lost_windows;

  void note_lost(std::span<const types::Trade> trades, std::string reason) {
    const std::lock_guard lock(loss_mutex);
    loss.trades_lost += trades.size();
    lost_windows.note(trades);
    loss.reason = std::move(reason);
    if (loss.since_ms == 0) {
      loss.since_ms = wall->now_ms();
    }
  }
  void note_written() {
    const std::lock_guard lock(loss_mutex);
    loss.reason.clear();
    loss.since_ms = 0;
  }

  // Under the lock.
  bool ready() const { return closed || controls > 0 || queued_rows >= wake_at_rows; }

  void send_flush(FlushReply reply) {
    {
      std::lock_guard lock(mutex);
      queue.emplace_back(std::move(reply));
      ++controls;
    }
    wake.notify_one();
  }

  // The writer is woken only when its buffer would fill or the first trade arrives at an empty writer, not per
  // send: at full rate that is one wake per batch. Trades past the cap are dropped and counted.
  template <typename Trades>
  void send_trades(Trades trades, std::size_t rows) {
    bool wake_writer = false;
    std::size_t refused = 0;
    std::vector<types::Trade> refused_trades;
    {
      std::lock_guard lock(mutex);
      const auto room = cap_rows - std::min(queued_rows, cap_rows);
      if (rows > room) {
        refused = rows - room;
        rows = room;
        if constexpr (std::is_same_v<Trades, std::vector<types::Trade>>) {
          refused_trades.assign(std::make_move_iterator(trades.begin() + static_cast<std::ptrdiff_t>(room)),
                                std::make_move_iterator(trades.end()));
          trades.resize(room);
        } else {
          refused_trades.push_back(std::move(trades));
        }
        if (!std::exchange(dropping, true)) {
          log::warn(store_target, "trade writer: queue full at {} trades, dropping what comes until it drains",
                    cap_rows);
        }
      }
      if (rows > 0) {
        queue.emplace_back(std::move(trades));
        queued_rows += rows;
        wake_writer = ready();
      }
    }
    if (refused > 0) {
      dropped.fetch_add(refused, std::memory_order_relaxed);
      note_lost(refused_trades,
                fmt::format("the trade writer's queue is full at {} trades: the disk does not keep up", cap_rows));
    }
    if (wake_writer) {
      wake.notify_one();
    }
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

// How an insert inside the batch's transaction went.
enum class InsertOutcome {
  done,
  locked,  // another connection holds the write lock: the batch goes again later
  failed,  // the disk, memory or the file failed: the batch cannot be stored whole
};

bool is_refusal(int result_code) { return (result_code & 0xff) == SQLITE_CONSTRAINT; }

// The inserts of one table, prepared once: insert_chunk_rows rows at a time for the bulk of a batch, one row
// for the rest.
class TableInsert {
public:
  TableInsert(SQLite::Database& db, std::string_view table)
      : db_(db), table_(table), chunk_(db, insert_sql(table, insert_chunk_rows)), one_(db, insert_sql(table, 1)) {}

  // Inside the open transaction. A row the table refuses (a constraint) loses that row only and is counted.
  InsertOutcome insert(TradeRows rows) {
    refused_ = 0;
    while (rows.size() >= insert_chunk_rows) {
      if (const auto outcome = insert_chunk(rows.first(insert_chunk_rows)); outcome != InsertOutcome::done) {
        return outcome;
      }
      rows = rows.subspan(insert_chunk_rows);
    }
    return insert_each(rows);
  }

  std::string_view table() const { return table_; }
  std::size_t refused() const { return refused_; }
  const std::string& refusal() const { return refusal_; }
  const std::string& failure() const { return failure_; }

private:
  // A refused INSERT undoes its own rows only, so a chunk the table refuses goes again row by row to keep its
  // good rows.
  InsertOutcome insert_chunk(TradeRows rows) {
    for (std::size_t row = 0; row < insert_chunk_rows; ++row) {
      bind_trade_row(chunk_, *rows[row], static_cast<int>(row));
    }
    const int result = chunk_.tryExecuteStep();
    chunk_.tryReset();
    if (result == SQLITE_DONE) {
      return InsertOutcome::done;
    }
    const auto outcome = judge(result);
    return outcome == InsertOutcome::done ? insert_each(rows) : outcome;
  }

  InsertOutcome insert_each(TradeRows rows) {
    for (const auto* trade : rows) {
      bind_trade_row(one_, *trade);
      const int result = one_.tryExecuteStep();
      one_.tryReset();
      if (result == SQLITE_DONE) {
        continue;
      }
      if (const auto outcome = judge(result); outcome != InsertOutcome::done) {
        return outcome;
      }
      ++refused_;
    }
    return InsertOutcome::done;
  }

  // done: the table refused the rows and the transaction goes on. After an I/O error, a full disk or no memory
  // SQLite may have rolled the whole transaction back itself; going on would write the rest in autocommit.
  InsertOutcome judge(int result) {
    if (is_busy(result)) {
      return InsertOutcome::locked;
    }
    if (is_refusal(result) && sqlite3_get_autocommit(db_.getHandle()) == 0) {
      refusal_ = sqlite3_errmsg(db_.getHandle());
      return InsertOutcome::done;
    }
    failure_ = sqlite3_errmsg(db_.getHandle());
    return InsertOutcome::failed;
  }

  SQLite::Database& db_;
  std::string_view table_;
  SQLite::Statement chunk_;
  SQLite::Statement one_;
  std::size_t refused_ = 0;
  std::string refusal_;
  std::string failure_;
};

// One transaction for the buffer, stored whole or lost whole: a locked database keeps the batch for another
// try, a row the table refuses loses that row only, and any other failure rolls the batch back and counts it
// lost. Every lost trade is counted in the log, in few lines.
class BatchWriter {
public:
  // Throws SQLite::Exception when a table is missing.
  BatchWriter(SQLite::Database& db, TradeWriter::Channel& channel, const types::SteadyClock& clock)
      : db_(db), channel_(channel), trades_(db, "trades"), bigtrades_(db, "bigtrades"), lines_(clock) {}

  BatchOutcome write(std::vector<types::Trade>& buffer) {
    if (buffer.empty()) {
      return BatchOutcome::written;
    }
    const int begun = db_.tryExec("BEGIN DEFERRED");
    if (is_busy(begun)) {
      return BatchOutcome::locked;
    }
    if (begun != SQLITE_OK) {
      return lost(buffer, db_.getErrorMsg());
    }
    all_.clear();
    big_.clear();
    for (const auto& trade : buffer) {
      all_.push_back(&trade);
      if (trade.px * trade.sz >= big_trade_notional) {
        big_.push_back(&trade);
      }
    }
    for (auto* table : {&trades_, &bigtrades_}) {
      const auto outcome = table->insert(table == &trades_ ? TradeRows(all_) : TradeRows(big_));
      if (outcome == InsertOutcome::locked) {
        roll_back();
        return BatchOutcome::locked;
      }
      if (outcome == InsertOutcome::failed) {
        roll_back();
        return lost(buffer, table->failure());
      }
    }
    const int committed = db_.tryExec("COMMIT");
    if (committed != SQLITE_OK) {
      const std::string failure = db_.getErrorMsg();
      roll_back();
      if (is_busy(committed)) {
        return BatchOutcome::locked;
      }
      return lost(buffer, failure);
    }
    for (const auto* table : {&trades_, &bigtrades_}) {
      if (table->refused() > 0) {
        log::warn(store_target, "trade writer: the {} table refused {} trades: {}", table->table(),
                       table->refused(), table->refusal());
      }
    }
    buffer.clear();
    channel_.note_written();
    lines_.written();
    return BatchOutcome::written;
  }

private:
  // Only while a transaction is open: SQLite may have ended it itself.
  void roll_back() {
    if (sqlite3_get_autocommit(db_.getHandle()) == 0) {
      db_.tryExec("ROLLBACK");
    }
  }

  BatchOutcome lost(std::vector<types::Trade>& buffer, std::string_view failure) {
    lines_.lost(buffer.size(), failure);
    channel_.note_lost(buffer, fmt::format("a batch of {} trades was not stored: {}", buffer.size(), failure));
    buffer.clear();
    return BatchOutcome::written;
  }

  SQLite::Database& db_;
  TradeWriter::Channel& channel_;
  TableInsert trades_;
  TableInsert bigtrades_;
  LossLines lines_;
  std::vector<const types::Trade*> all_;  // the buffer's rows for each table, kept to reuse their room
  std::vector<const types::Trade*> big_;
};

class WriterLoop {
public:
  WriterLoop(std::unique_ptr<SQLite::Database> db, std::shared_ptr<TradeWriter::Channel> channel, WriterTiming timing)
      : db_(std::move(db)),
        batches_(*db_, *channel, *timing.clock),
        channel_(std::move(channel)),
        timing_(timing),
        clock_(*timing.clock),
        // A clock that moves only when told wakes the thread to read it again; taking the lock orders the wake
        // after the thread's last look.
        clock_watch_(clock_.on_moved([channel = channel_] {
          { const std::lock_guard lock(channel->mutex); }
          channel->wake.notify_one();
        })) {
    buffer_.reserve(batch_room);
  }

  void run() {
    std::deque<WriterMsg> taken;
    bool closed = false;
    while (!closed) {
      {
        std::unique_lock lock(channel_->mutex);
        auto& channel = *channel_;
        const auto ready = [&] { return channel.ready(); };
        if (buffer_.empty()) {
          channel.wake_at_rows = 1;
          channel.wake.wait(lock, ready);
        } else {
          channel.wake_at_rows = timing_.batch_rows - std::min(buffer_.size(), timing_.batch_rows - 1);
          const auto due = oldest_ms_ + timing_.max_age.count();
          while (!ready() && !is_due(due)) {
            channel.wake.wait_for(lock, clock_.real_wait(due));
          }
        }
        channel.wake_at_rows = TradeWriter::Channel::no_wake;
        taken.swap(channel.queue);
        channel.queued_rows = 0;
        channel.controls = 0;
        channel.dropping = false;
        closed = channel.closed;
      }
      for (auto& msg : taken) {
        handle(msg);
      }
      taken.clear();
      if (!buffer_.empty() && is_due(oldest_ms_ + timing_.max_age.count())) {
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

  bool is_due(std::int64_t due_ms) const {
    const auto now = clock_.now_ms();
    channel_->clock_seen_ms.store(now, std::memory_order_release);
    return now >= due_ms;
  }

  void take(types::Trade trade) {
    if (buffer_.empty()) {
      oldest_ms_ = clock_.now_ms();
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
        log::warn(store_target, "trade writer: database is locked, keeping {} trades to write again",
                       buffer_.size());
        reported = true;
      }
      pause(timing_.busy_pause);
    }
  }

  // Sleeps on the clock; what arrives meanwhile waits in the channel.
  void pause(std::chrono::milliseconds span) {
    const auto until = clock_.now_ms() + span.count();
    std::unique_lock lock(channel_->mutex);
    while (clock_.now_ms() < until) {
      channel_->wake.wait_for(lock, clock_.real_wait(until));
    }
  }

  std::unique_ptr<SQLite::Database> db_;
  BatchWriter batches_;
  std::shared_ptr<TradeWriter::Channel> channel_;
  WriterTiming timing_;
  const types::SteadyClock& clock_;
  std::shared_ptr<void> clock_watch_;
  std::vector<types::Trade> buffer_;
  std::int64_t oldest_ms_ = 0;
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
  auto channel = std::make_shared<Channel>(timing.queue_cap);
  channel->wall = timing.wall;
  std::shared_ptr<WriterLoop> loop;
  try {
    loop = std::make_shared<WriterLoop>(std::move(*db), channel, timing);
  } catch (const SQLite::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  std::unique_ptr<TradeWriter> writer(new TradeWriter(channel, timing));
  try {
    writer->thread_ = std::thread([loop = std::move(loop), channel]() mutable {
      pthread_setname_np(pthread_self(), "kst-writer");
      loop->run();
      // The loop's last log lines go before the close counts as done.
      loop.reset();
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
    log::warn(store_target, "trade writer: still writing at close, leaving it to finish");
    thread_.detach();
  }
}

void TradeWriter::queue(types::Trade trade) { channel_->send_trades(std::move(trade), 1); }

void TradeWriter::queue(std::vector<types::Trade> trades) {
  if (!trades.empty()) {
    const auto rows = trades.size();
    channel_->send_trades(std::move(trades), rows);
  }
}

std::uint64_t TradeWriter::dropped() const { return channel_->dropped.load(std::memory_order_relaxed); }

WriterLoss TradeWriter::loss() const {
  const std::lock_guard lock(channel_->loss_mutex);
  return channel_->loss;
}

std::vector<LostWindow> TradeWriter::take_lost_windows() {
  const std::lock_guard lock(channel_->loss_mutex);
  return channel_->loss.losing() ? std::vector<LostWindow>{} : channel_->lost_windows.take();
}

std::int64_t TradeWriter::clock_seen_ms() const { return channel_->clock_seen_ms.load(std::memory_order_acquire); }

void TradeWriter::flush() {
  auto reply = std::make_shared<std::promise<void>>();
  auto written = reply->get_future();
  channel_->send_flush(std::move(reply));
  written.wait_for(timing_.flush_wait);
}

}  // namespace kestrune::store
