#include "book/book_poll.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "book/book_output.hpp"
#include "book/depth_book.hpp"
#include "types/json_write.hpp"

namespace kestrune::book {
namespace {

// Ranges closer than this are the same window: a float sent back by the chart may not round-trip exactly.
constexpr double range_tolerance = 1e-9;

// Settles the book's settings for this poll; true when a depth task must be started.
bool apply_poll(BookState& book, const BookPollArgs& args, double tick, std::int64_t now_ms) {
  std::lock_guard lock(book.mutex);
  book.last_poll_ms = now_ms;
  if (!(tick == book.tick)) {
    // Levels keyed by the old tick mean nothing now; the task reloads its snapshot.
    book.history.clear();
    book.bids.clear();
    book.asks.clear();
    book.synced = false;
    book.tick = tick;
    ++book.tick_changes;
  }
  if (args.bucket_ticks >= 1) {
    book.last_heat_ms = now_ms;
    const double range = std::clamp(args.range_pct, min_range_frac, max_range_frac);
    if (args.bucket_ticks != book.bucket_ticks || !(std::abs(range - book.range_frac) <= range_tolerance)) {
      book.history.clear();
      book.bucket_ticks = args.bucket_ticks;
      book.range_frac = range;
    }
  }
  const bool was_running = book.running;
  book.running = true;
  return !was_running;
}

boost::json::value reply(BookState& book, const BookPollArgs& args) {
  std::lock_guard lock(book.mutex);
  const std::int64_t live_width = std::max<std::int64_t>(args.live_bucket.value_or(book.bucket_ticks), 1);
  const auto mid = mid_price(book);
  boost::json::object out{
      {"synced", book.synced},
      {"tick", types::f64_value(book.tick)},
      {"bucket", book.bucket_ticks},
      {"live_bucket", live_width},
      {"snaps", snapshots_since(book.history, args.since)},
      {"mid", mid ? types::f64_value(*mid) : boost::json::value(nullptr)},
  };
  if (args.live_levels > 0 && book.synced) {
    out["live"] = boost::json::object{
        {"bids", bids_json(live_buckets(book.bids, live_width), args.live_levels)},
        {"asks", asks_json(live_buckets(book.asks, live_width), args.live_levels)},
    };
  }
  return out;
}

}  // namespace

std::expected<boost::json::value, std::string> book_poll(const std::shared_ptr<BookHub>& hub,
                                                         const BookPollArgs& args) {
  const auto meta = hub->meta(args.symbol);
  if (!meta || !(meta->tick_size > 0)) {
    return std::unexpected(fmt::format("{}: no tick size", args.symbol));
  }
  auto book = hub->books().find_or_create(args.symbol);
  if (apply_poll(*book, args, meta->tick_size, hub->clock().now_ms())) {
    hub->spawn(run_depth_book(args.symbol, hub, book));
  }
  return reply(*book, args);
}

}  // namespace kestrune::book
