/*
 * Frees cached bytes one entry per pass, rescanning the members' oldest stamps each time.
 */
#include "aggregate/cache_budget.hpp"

namespace kestrune::aggregate {

void CacheBudget::trim() {
  while (held() > limit_) {
    Member* oldest = nullptr;
    std::uint64_t oldest_stamp = 0;
    for (auto* member : members_) {
      const auto stamp = member->oldest_use();
      if (stamp && (oldest == nullptr || *stamp < oldest_stamp)) {
        oldest = member;
        oldest_stamp = *stamp;
      }
    }
    // With no entry left to drop, the loop could spin forever.
    if (oldest == nullptr) {
      return;
    }
    oldest->drop_oldest();
  }
}

}  // namespace kestrune::aggregate
