/*
 * Turns stream states into text, keeps the latest trade gaps in a ring with their median, and
 * renders a stream's status as a JSON object.
 */
#include "types/stream_status.hpp"

#include <algorithm>
#include <array>

namespace kestrune::types {
namespace {

constexpr std::array<std::string_view, 6> state_texts{"connecting",  "live",  "reconnecting",
                                                      "backfilling", "stale", "unsupported"};

}  // namespace

std::string_view as_text(StreamState state) {
  // The enum's value is the index, so the table must follow its order; a value outside the table
  // reads as "connecting".
  const auto index = static_cast<std::size_t>(state);
  return index < state_texts.size() ? state_texts[index] : state_texts[0];
}

void TradeGaps::note(std::int64_t gap_ms) {
  gaps_[next_] = gap_ms;
  next_ = static_cast<std::uint8_t>((next_ + 1) % gaps_.size());
  count_ = static_cast<std::uint8_t>(std::min<std::size_t>(count_ + 1U, gaps_.size()));
}

std::optional<std::int64_t> TradeGaps::median_ms() const {
  if (count_ == 0) {
    return std::nullopt;
  }
  // nth_element reorders, so it works on a copy and the ring keeps its order. For an even count
  // this is the upper middle: 10, 20, 30, 40 gives 30.
  auto held = gaps_;
  const auto middle = held.begin() + count_ / 2;
  std::nth_element(held.begin(), middle, held.begin() + count_);
  return *middle;
}

boost::json::value StreamStatus::to_value() const {
  const auto median_gap = gaps.median_ms();
  return boost::json::object{
      {"src", src},
      {"symbol", symbol},
      {"state", as_text(state)},
      {"last_trade_ms", last_trade_ms},
      {"median_gap_ms", median_gap ? boost::json::value(*median_gap) : boost::json::value(nullptr)},
      {"trades", trades},
      {"reconnects", reconnects},
      {"backfilled", backfilled},
      {"note", note},
  };
}

}  // namespace kestrune::types
