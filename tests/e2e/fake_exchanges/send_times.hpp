// When each trade of one stream was made, by its index in the stream's script. The script rebuilds every
// other field of a trade from its index, so a stream's whole history costs only these times: kept as runs of
// trades made in one millisecond, 16 bytes a run, and a paced stream sends what is due back to back, so a run
// holds several trades once the stream is busy.
#pragma once

#include <cstdint>
#include <deque>

namespace kestrune::e2e {

class SendTimes {
public:
  // The next trade's time.
  void push_back(std::int64_t time_ms);
  // How many trades were made.
  std::int64_t size() const { return size_; }
  // The time of the trade at `index`, 0 <= index < size().
  std::int64_t at(std::int64_t index) const;
  // The index of the first trade made at or after `time_ms`; size() when none. A stream's trades are stamped
  // with the wall clock as they go out, one reservation after another, so their times never fall.
  std::int64_t first_at_or_after(std::int64_t time_ms) const;
  // The runs kept, for their memory: 16 bytes each.
  std::size_t runs() const { return runs_.size(); }

private:
  struct Run {
    std::int64_t first = 0;  // the index of its first trade
    std::int64_t time_ms = 0;
  };
  // A deque grows without moving what it holds: no copy of a long stream's runs under the book's lock.
  std::deque<Run> runs_;
  std::int64_t size_ = 0;
};

}  // namespace kestrune::e2e
