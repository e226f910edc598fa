/*
 * Gives the heal its locked access to the tried gaps: taken out whole, worked on without the lock,
 * then merged back.
 */
#include "hub/heal_state.hpp"

#include <utility>

namespace kestrune::hub {

void HealState::prune_tried(std::int64_t cutoff) {
  tried_.with([&](TriedGaps& held) { prune_tried_gaps(held, cutoff); });
}

TriedGaps HealState::take_tried() {
  return tried_.with([](TriedGaps& held) { return std::exchange(held, {}); });
}

void HealState::keep_tried(TriedGaps gaps) {
  // Merging rather than assigning keeps gaps that were recorded while this list was out.
  tried_.with([&](TriedGaps& held) { held.merge(gaps); });
}

std::size_t HealState::tried_count() const {
  return tried_.with([](const TriedGaps& held) { return held.size(); });
}

}  // namespace kestrune::hub
