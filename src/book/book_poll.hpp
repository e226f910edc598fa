// The chart's one read of the order book: keeps the symbol's book alive (starting its depth task when none
// runs), sets what the heat map records, and answers the book's state, the heat snapshots since the
// caller's last poll and, on request, the live depth in buckets. Never waits on the network.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "book/book_hub.hpp"

namespace kestrune::book {

// Bounds of the heat window's half-width, as a fraction of the mid.
inline constexpr double min_range_frac = 0.002;
inline constexpr double max_range_frac = 0.1;

struct BookPollArgs {
  std::string symbol;              // as the hub's metadata and Binance USD-M name it
  std::int64_t bucket_ticks = 0;   // ≥ 1: heat buckets of this many ticks, and the heat map is wanted
  double range_pct = 0;            // heat window as a fraction of the mid; used with bucket_ticks ≥ 1
  std::int64_t since = 0;          // only snapshots recorded after this time (ms)
  std::uint64_t live_levels = 0;   // live buckets per side; 0 for none
  std::optional<std::int64_t> live_bucket;  // live bucket width in ticks; none: the heat width
};

// {"synced", "tick", "bucket", "live_bucket", "snaps", "mid"} and, with live_levels > 0 on a synced book,
// "live": {"bids", "asks"}. Fails with "{symbol}: no tick size" when the hub knows no tick size above 0,
// touching no book. Safe from any thread.
std::expected<boost::json::value, std::string> book_poll(const std::shared_ptr<BookHub>& hub,
                                                         const BookPollArgs& args);

}  // namespace kestrune::book
