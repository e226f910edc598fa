#include "tools/stress_score.hpp"

#include <algorithm>
#include <cmath>

namespace kestrune::tools {
namespace {

// The component maxima; the reference values reach them: open interest at 40 % of market cap, funding of
// ±0.1 % per 8 h, an FDV of three market caps, a premium of 0.6 % or a discount of 0.3 %.
constexpr double oi_max = 20;
constexpr double funding_max = 20;
constexpr double fdv_max = 15;
constexpr double extreme_max = 15;
constexpr double divergence_max = 15;
constexpr double basis_max = 15;

class Tally {
public:
  // std::fmin and std::fmax take the other operand for a NaN one, so a NaN ratio scores a component's cap.
  void add(double points, double maximum) {
    points_ += points;
    maximum_ += maximum;
  }
  // A negative open interest (a venue's bad row) would score below 0; the score stays on its scale.
  double score() const { return std::clamp(std::floor(points_ / maximum_ * 100 + 0.5), 0.0, 100.0); }

private:
  double points_ = 0;
  double maximum_ = 0;
};

}  // namespace

StressScore stress_score(const CoinMetrics& record) {
  Tally tally;
  if (record.oi_market_cap_ratio) {
    tally.add(std::fmin(*record.oi_market_cap_ratio / 20 * 10, oi_max), oi_max);
  }
  if (record.funding_rate_8h) {
    tally.add(std::fmin(std::fabs(*record.funding_rate_8h) / 0.05 * 10, funding_max), funding_max);
  }
  if (record.fdv_mcap_ratio) {
    tally.add(std::fmin(std::fmax(*record.fdv_mcap_ratio - 1, 0.0) * 0.5 * 15, fdv_max), fdv_max);
  }
  if (record.ratio_extreme) {
    tally.add(extreme_max, extreme_max);
  } else if (record.global_long_short_ratio) {
    tally.add(0, extreme_max);
  }
  tally.add(record.divergence_flag == true ? divergence_max : 0, divergence_max);
  if (record.basis_pct) {
    // A discount is rarer than a premium, so it reaches the cap at half the size.
    const double scale = *record.basis_pct >= 0 ? 0.3 : 0.15;
    tally.add(std::fmin(std::fabs(*record.basis_pct) / scale * 7.5, basis_max), basis_max);
  }
  const double score = tally.score();
  return {.score = score, .label = stress_label(score)};
}

std::string_view stress_label(double score) {
  if (score >= 75) {
    return "Extreme — crowded & stretched";
  }
  if (score >= 50) {
    return "Elevated — watch closely";
  }
  if (score >= 25) {
    return "Moderate";
  }
  return "Calm — low leverage stress";
}

}  // namespace kestrune::tools
