// Closed footprint bars kept as their reply text, so a chart that scrolls or asks again copies the bars it shares
// with earlier calls instead of gathering and writing them anew. One series per symbol, bar length, row size and
// venue selection; a series serves only while its symbol's epoch stands where it was written. The series share
// one byte budget, of their own or with other caches.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aggregate/cache_budget.hpp"
#include "aggregate/history_epoch.hpp"

namespace kestrune::aggregate {

// The JSON text of the bars written by one call, shared by them: a reply copies a bar once, straight into its own
// text, and a call keeps all its bars with one allocation.
using BarText = std::shared_ptr<const std::string>;

struct BarSeriesKey {
  std::string_view symbol;
  std::int64_t tf_ms = 0;
  std::int64_t group = 0;
  std::uint32_t mask = 0;
};

// A closed bar's text, its slice of a block, with the start of the first minute it was written from: the retention
// takes minutes from the front only, so a bar whose first minute is still held has all of them, and one whose first
// minute went is written again.
struct KeptBar {
  std::int64_t start = 0;
  std::int64_t first_minute = 0;
  BarText block;
  std::size_t offset = 0;
  std::size_t length = 0;

  std::string_view text() const { return std::string_view(*block).substr(offset, length); }
};
using KeptBars = std::vector<KeptBar>;  // ascending by start

// Bar starts in [from, to), every one of whose bars was written: a bar start in it without a kept bar had no minute.
struct BarSpan {
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool operator==(const BarSpan&) const = default;
};

struct KeptSeries {
  KeptBars bars;
  std::vector<BarSpan> covered;  // ascending, apart from each other
};

// The memory a bar with a block of its own holds: its record, its shared string with the string's count block, and
// the text.
std::size_t kept_bar_bytes(const KeptBar& bar);
// The memory kept bars hold: their records and each block any of them shares, whole, for as long as one bar holds it.
std::size_t kept_bars_bytes(const KeptBars& bars);

// At most `capacity` series and the budget's bytes of kept bars, the least recently used series dropped first; a
// series bigger than the whole budget is not kept. Safe to share between threads.
class BarTextCache final : public CacheBudget::Member {
public:
  static constexpr std::size_t capacity = 64;
  // Three days of a busy symbol's one-minute bars with one-tick rows take some 15 MB: this holds about sixteen such
  // series, more than the charts and timeframes a user flips between, while 64 of them could reach 1 GB.
  static constexpr std::size_t default_budget_bytes = CacheBudget::default_bytes;

  // A budget of its own.
  explicit BarTextCache(std::size_t budget_bytes = default_budget_bytes);
  // The shared budget outlives the cache.
  explicit BarTextCache(CacheBudget& budget);
  ~BarTextCache();
  BarTextCache(const BarTextCache&) = delete;
  BarTextCache& operator=(const BarTextCache&) = delete;

  // The series kept at this mark of the symbol's epoch; null when there is none.
  std::shared_ptr<const KeptSeries> find(const BarSeriesKey& key, SymbolEpochMark epoch);

  // Merges bars (ascending) written at epoch into the series, a bar of a start already kept replacing it, and adds
  // `covered` (bar starts every bar of which is among them or was kept) to its spans. A series of an older mark is
  // replaced; bars older than the series' mark are dropped. Bars that end at or before held_from, the earliest
  // trade time the symbol still holds, are dropped: the retention took their minutes. A series that grows past the
  // budget is dropped whole.
  void add(const BarSeriesKey& key, SymbolEpochMark epoch, KeptBars bars, std::int64_t held_from,
           BarSpan covered = {});

  // Drops the series of a symbol leaving the watchlist.
  void remove_symbol(std::string_view symbol);

  std::size_t size() const;   // series held
  std::size_t bytes() const;  // their kept bars' kept_bar_bytes

  std::optional<std::uint64_t> oldest_use() const override;
  void drop_oldest() override;

private:
  struct Series {
    std::string symbol;
    std::int64_t tf_ms = 0;
    std::int64_t group = 0;
    std::uint32_t mask = 0;
    SymbolEpochMark epoch;
    std::shared_ptr<const KeptSeries> kept;
    std::size_t bytes = 0;
    std::uint64_t used = 0;  // the budget's stamp of its last use

    bool is(const BarSeriesKey& key) const {
      return symbol == key.symbol && tf_ms == key.tf_ms && group == key.group && mask == key.mask;
    }
  };

  void add_locked(const BarSeriesKey& key, SymbolEpochMark epoch, KeptBars bars, std::int64_t held_from,
                  BarSpan covered);
  std::size_t held_bytes() const;  // under mutex_
  void drop_front();               // under mutex_

  std::unique_ptr<CacheBudget> own_budget_;
  CacheBudget& budget_;
  mutable std::mutex mutex_;
  std::deque<Series> series_;  // least recently used first
};

}  // namespace kestrune::aggregate
