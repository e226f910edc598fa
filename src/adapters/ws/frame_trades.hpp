// The trades one frame adds to the end of a session's batch. A frame's rows are read straight into the
// batch, and a frame refused after some of them were read takes them out again.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "types/trade.hpp"

namespace kestrune::adapters {

class FrameTrades {
public:
  explicit FrameTrades(std::vector<types::Trade>& batch) : batch_(batch), first_(batch.size()) {}

  // Where the row readers append.
  std::vector<types::Trade>& rows() { return batch_; }
  // This frame's trades so far.
  std::span<types::Trade> added() { return std::span(batch_).subspan(first_); }
  // Takes this frame's trades out: a refused frame, or a repeated member that replaces the rows before it.
  void restart() { batch_.resize(first_); }

private:
  std::vector<types::Trade>& batch_;
  std::size_t first_;
};

}  // namespace kestrune::adapters
