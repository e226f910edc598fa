/*
 * Separates bars whose share of volume outside src0_vol is far below the recent median from the
 * rest, after checking that this median is a usable reference.
 */
#include "aggregate/thin_bars.hpp"

#include <algorithm>

#include "types/total_order.hpp"

namespace kestrune::aggregate {
namespace {

constexpr std::size_t shares_wanted = 60;
constexpr std::size_t shares_needed = 10;
constexpr double usable_median = 0.1;
constexpr double thin_fraction = 0.25;  // of the median share

// Needs a src_vol above 0, which both callers check first. Volumes of 10 and 8 give 0.2; a
// src0_vol above src_vol gives 0.
double share_of(const FlowBar& bar) {
  return std::max((bar.src_vol - bar.src0_vol) / bar.src_vol, 0.0);
}

}  // namespace

// Walks back from the newest bar and skips zero shares, which would pull the median down.
OtherSourceShare other_source_share(std::span<const FlowBar> bars) {
  std::vector<double> shares;
  for (auto bar = bars.rbegin(); bar != bars.rend() && shares.size() < shares_wanted; ++bar) {
    if (!(bar->src_vol > 0)) {
      continue;
    }
    if (const double share = share_of(*bar); share > 0) {
      shares.push_back(share);
    }
  }
  if (shares.size() < shares_needed) {
    return {};
  }
  std::ranges::sort(shares, types::TotalLess{});
  const std::size_t middle = shares.size() / 2;
  const double median = shares.size() % 2 == 1 ? shares[middle] : (shares[middle - 1] + shares[middle]) / 2;
  return {median >= usable_median, median};
}

SplitBars split_thin_bars(std::vector<FlowBar> bars, std::uint32_t mask) {
  if (mask <= 1) {
    return {std::move(bars), {}};
  }
  const auto reference = other_source_share(bars);
  if (!reference.ok) {
    return {std::move(bars), {}};
  }
  SplitBars split;
  for (auto& bar : bars) {
    // With a median of 0.4, shares below 0.1 are thin, including 0; a bar without volume stays
    // full.
    const bool thin = bar.src_vol > 0 && share_of(bar) < thin_fraction * reference.median;
    (thin ? split.thin : split.full).push_back(std::move(bar));
  }
  return split;
}

}  // namespace kestrune::aggregate
