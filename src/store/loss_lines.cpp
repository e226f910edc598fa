/*
 * Adds up lost batches and logs the sums once the interval has passed. Losses and successful
 * writes both check the clock, so a count held back comes out on whichever happens next, and
 * destruction logs what remains.
 */
#include "store/loss_lines.hpp"

#include "log/log.hpp"
#include "store/store_log.hpp"

namespace kestrune::store {

LossLines::~LossLines() { tell(); }

void LossLines::lost(std::size_t trades, std::string_view failure) {
  trades_ += trades;
  ++batches_;
  failure_ = failure;
  if (clock_.now_ms() >= next_line_ms_) {
    tell();
  }
}

void LossLines::written() {
  if (clock_.now_ms() >= next_line_ms_) {
    tell();
  }
}

void LossLines::tell() {
  // Returns before the deadline moves, so writes without losses don't delay the next line.
  if (batches_ == 0) {
    return;
  }
  if (batches_ == 1) {
    log::error(store_target, "trade writer: {} trades lost: {}", trades_, failure_);
  } else {
    log::error(store_target, "trade writer: {} trades lost: {} ({} batches)", trades_, failure_, batches_);
  }
  trades_ = 0;
  batches_ = 0;
  next_line_ms_ = clock_.now_ms() + loss_line_interval_ms;
}

}  // namespace kestrune::store
