// The history epoch's rule, shared by the hub that moves it and the readers that keep closed bars while it
// stands still, and each watched symbol's own epoch under the same rule.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>

namespace kestrune::aggregate {

// A trade fetched over REST, or a live trade this much older than its arrival, moves the epoch; so a bar that
// ended longer ago than this changes only when the epoch moves.
inline constexpr std::int64_t late_trade_ms = 10000;

// Where a symbol's epoch stood: which watch of the symbol, and how often its trades moved it during that watch.
struct SymbolEpochMark {
  std::uint64_t watch = 0;
  std::uint64_t changes = 0;
  auto operator<=>(const SymbolEpochMark&) const = default;
};

// A watched symbol's own history epoch, raised beside the hub's for the symbol's trades alone, so one symbol's
// backfill leaves what is kept for the others valid. A symbol removed and watched again gets a later watch
// number, so nothing kept from its earlier watch serves the new one. Raised and read without a lock: the ingest
// raises it after the trade is in the symbol's aggregate, and readers read it before they lock the aggregate.
class SymbolEpoch {
public:
  explicit SymbolEpoch(std::uint64_t watch) : watch_(watch) {}

  void raise() { changes_.fetch_add(1, std::memory_order_relaxed); }
  SymbolEpochMark mark() const { return {watch_, changes_.load(std::memory_order_relaxed)}; }

private:
  const std::uint64_t watch_;
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace kestrune::aggregate
