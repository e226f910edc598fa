/*
 * Chains one connection's stream events onto a REST snapshot. Loading a snapshot must come first:
 * it resets the sequence and notes the tick-change count that later frames are checked against.
 * The sequence fields are not covered by the book's mutex, so calls on one instance must not
 * overlap.
 */
#include "book/depth_sync.hpp"

#include <mutex>

#include "types/checked_math.hpp"

namespace kestrune::book {

void DepthSync::load_snapshot(BookState& book, const adapters::DepthSnapshot& snapshot) {
  last_update_id_ = snapshot.last_update_id;
  {
    std::lock_guard lock(book.mutex);
    book.bids.clear();
    book.asks.clear();
    apply_levels(book.bids, snapshot.bids, book.tick);
    apply_levels(book.asks, snapshot.asks, book.tick);
    book.synced = false;
    // Read under the same lock as the tick that keyed these levels, so any later tick change shows
    // as a different count.
    tick_changes_ = book.tick_changes;
  }
  last_u_ = 0;
  awaiting_first_ = true;
}

std::expected<FrameEffect, std::string> DepthSync::on_frame(BookState& book, std::string_view text) {
  const auto event = adapters::read_depth_event(text);
  if (!event) {
    return FrameEffect::none;
  }
  if (event->final_id < last_update_id_) {
    return FrameEffect::none;
  }
  if (awaiting_first_) {
    // With snapshot id 100, an event ending at 99 was skipped above, a first event starting at 101
    // or earlier is accepted, and one starting at 102 fails because update 101 would be lost.
    if (event->first_id > types::sat_add(last_update_id_, 1)) {
      return std::unexpected(std::string(snapshot_too_old_text));
    }
    awaiting_first_ = false;
  } else if (event->previous_final_id != last_u_) {
    return std::unexpected(std::string(sequence_gap_text));
  }
  std::lock_guard lock(book.mutex);
  // Checked under the lock that also covers applying, so the tick cannot change in between.
  // Loading a new snapshot resets the sequence, which lets the caller pass the same frame again.
  if (book.tick_changes != tick_changes_) {
    return FrameEffect::reload;
  }
  last_u_ = event->final_id;
  apply_levels(book.bids, event->bids, book.tick);
  apply_levels(book.asks, event->asks, book.tick);
  book.synced = true;
  return FrameEffect::none;
}

}  // namespace kestrune::book
