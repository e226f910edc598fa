// The trade writer: a thread of its own with its own connection, fed by a capped channel, that stores every
// queued trade in batched transactions, so the hub's ingest never waits for the disk.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/lost_windows.hpp"
#include "types/clock.hpp"
#include "types/steady_clock.hpp"
#include "types/trade.hpp"

namespace kestrune::store {

// Rows per multi-row insert. In bench/store_writer_bench.cpp the writer's rate rose with the chunk up to about
// 200 rows and stayed level up to 1000; 200 divides the production batch, so a full one needs no single-row insert.
inline constexpr std::size_t insert_chunk_rows = 200;

// Production values; tests scale the waits down.
struct WriterTiming {
  std::size_t batch_rows = 4000;               // a full buffer is written at once
  std::chrono::milliseconds max_age{500};      // the oldest buffered trade waits no longer than this
  std::chrono::milliseconds busy_wait{5000};   // the connection's wait for another writer's lock
  std::chrono::milliseconds busy_pause{1000};  // after a locked batch, before trying it again
  std::chrono::milliseconds flush_wait{5000};  // flush() gives up waiting for the reply after this
  std::chrono::milliseconds close_wait{5000};  // the destructor waits this long for the last batch
  // Trades waiting for the thread; more are dropped and counted, so a disk that cannot keep up costs trades,
  // not the whole memory. About five seconds at 200 k trades/s.
  std::size_t queue_cap = 1'000'000;
  // The age of the buffer and the pause after a locked batch are read on it; the caller's waits for the writer
  // (flush_wait, close_wait) are real time. Must outlive the writer.
  const types::SteadyClock* clock = &types::system_steady_clock();
  // Dates the start of a loss for the health report. Must outlive the writer.
  const types::Clock* wall = &types::system_clock();
};

// What the writer has lost: every trade it could not store since the start, and, while it is losing them
// (until a batch is written again), why and since when. A lost batch is a state of the store, not a log line.
struct WriterLoss {
  std::uint64_t trades_lost = 0;
  std::string reason;       // the last failure's text; empty while writing
  std::int64_t since_ms = 0;  // when the current loss began; 0 while writing

  bool losing() const { return since_ms != 0; }
  bool operator==(const WriterLoss&) const = default;
};

class TradeWriter {
public:
  // Opens the writer connection on path, prepares its inserts and starts the thread. The error is SQLite's text
  // (a file without the trades tables fails here).
  static std::expected<std::unique_ptr<TradeWriter>, std::string> start(const std::filesystem::path& path,
                                                                        WriterTiming timing);
  // Closes the channel and waits up to close_wait for the buffer to be written; a writer still held up
  // after that (a lock that is never released) is left to finish alone.
  ~TradeWriter();
  TradeWriter(const TradeWriter&) = delete;
  TradeWriter& operator=(const TradeWriter&) = delete;

  // Copies the trade into the channel; never blocks on the disk. Any thread.
  void queue(types::Trade trade);
  // Hands the whole batch over under one lock, in order; never blocks on the disk. Any thread.
  void queue(std::vector<types::Trade> trades);
  // Trades refused because the queue was at its cap, since the start.
  std::uint64_t dropped() const;
  // The queue's refusals and the batches the disk did not take. Any thread.
  WriterLoss loss() const;
  // The windows of the trades lost since the last take, once a batch is written again; none while losing.
  std::vector<LostWindow> take_lost_windows();
  // Asks the writer to write its buffer and waits for that up to flush_wait. Any thread.
  void flush();
  // The writer's clock as it last read it when judging the buffer's age: lets a test that moved a manual clock
  // wait until the writer has seen the move.
  std::int64_t clock_seen_ms() const;

  struct Channel;

private:
  TradeWriter(std::shared_ptr<Channel> channel, WriterTiming timing);

  std::shared_ptr<Channel> channel_;
  WriterTiming timing_;
  std::thread thread_;
};

}  // namespace kestrune::store
