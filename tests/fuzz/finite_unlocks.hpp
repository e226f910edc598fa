// Whether unlock entries hold only finite floats: a non-finite one is written as null, which the readers refuse,
// so only finite entries must read back the same from what they write.
#pragma once

#include <cmath>
#include <vector>

#include "unlocks/unlock_records.hpp"

namespace kestrune::fuzz {

inline bool finite(const std::vector<unlocks::Manual>& entries) {
  for (const auto& entry : entries) {
    if (!std::isfinite(entry.tokens) || !std::isfinite(entry.circ)) {
      return false;
    }
    for (const auto& alloc : entry.allocs) {
      if (!std::isfinite(alloc.tokens)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace kestrune::fuzz
