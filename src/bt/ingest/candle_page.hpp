// One page of minutes stored with the coverage it proves and the progress it makes: the step every candle pager
// takes per page, under one lock of the trainer's connection.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "bt/candles.hpp"
#include "bt/ingest/fetch_progress.hpp"

namespace kestrune::bt {

namespace db {
class LockedConnection;
}  // namespace db

// The gap [gap_start, gap_end) being filled, and the call's counters.
struct CandlePage {
  db::LockedConnection& db;
  std::string_view symbol;
  std::string_view source;
  std::int64_t gap_start = 0;
  std::int64_t gap_end = 0;
  // Where the forward coverage of this gap has reached.
  std::int64_t cursor = 0;
  // Milliseconds the pages of this gap spanned so far.
  std::int64_t covered = 0;
  const FetchProgressTarget* target = nullptr;
  std::int64_t done = 0;  // the gaps finished before this one
  std::int64_t total = 0;
};

// Stores the rows, all inside the gap and ascending, the pager never passing an empty page. Forward, the
// coverage grows from the cursor to the page's end, so minutes without trades between two pages count as asked;
// backward, the page covers only its own span. Neither leaves the gap. Then tells the target, lock still held.
// A database error is returned before any coverage or progress.
std::expected<void, std::string> store_candle_page(CandlePage& page, std::span<const Candle> rows, bool forward);

}  // namespace kestrune::bt
