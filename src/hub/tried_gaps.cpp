/*
 * Forgets old tried gaps, judged by their end, not their start.
 */
#include "hub/tried_gaps.hpp"

namespace kestrune::hub {

void prune_tried_gaps(TriedGaps& gaps, std::int64_t cutoff) {
  std::erase_if(gaps, [cutoff](const TriedGap& gap) { return gap.end < cutoff; });
}

}  // namespace kestrune::hub
