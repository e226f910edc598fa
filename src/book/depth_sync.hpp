// The rules that keep a book in step with the diff-depth stream over a REST snapshot: events older than the
// snapshot are skipped, the first applied event must reach back to it, and each later one must continue
// where the previous one ended. One attempt's sequence; a failed attempt starts over with a new snapshot.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "adapters/depth_feed.hpp"
#include "book/book_state.hpp"

namespace kestrune::book {

inline constexpr std::string_view snapshot_too_old_text = "snapshot older than first event";
inline constexpr std::string_view sequence_gap_text = "sequence gap";

// What a frame did to the book.
enum class FrameEffect {
  none,     // applied, or skipped as no depth event or older than the snapshot
  reload,   // not applied: the tick changed since the snapshot, whose levels are gone; load a new one
};

class DepthSync {
public:
  // Replaces both sides with the snapshot's levels (keyed by the book's current tick) and marks the book
  // not synced; the next accepted event must reach back to its last update id. Takes the book's mutex.
  void load_snapshot(BookState& book, const adapters::DepthSnapshot& snapshot);

  // One text frame of the stream. Frames that hold no depth event are skipped; an accepted event is applied
  // under the book's mutex and marks the book synced. Fails the attempt with snapshot_too_old_text or
  // sequence_gap_text.
  std::expected<FrameEffect, std::string> on_frame(BookState& book, std::string_view text);

private:
  std::uint64_t tick_changes_ = 0;
  std::int64_t last_update_id_ = 0;
  std::int64_t last_u_ = 0;
  bool awaiting_first_ = true;
};

}  // namespace kestrune::book
