/*
 * Builds a market snapshot by passing one SnapshotResult through a fixed series of stages, and
 * computes two statistics from closing prices. The stages share the result's data and its notes,
 * which hold a quality grade and a text for each field. The ratios come last, because their values
 * and grades are taken from what the earlier stages left there. The two statistics stand apart
 * from the stages and give no value when there are too few closes.
 */
#include "bt/snapshot/build_snapshot.hpp"

#include <algorithm>
#include <cmath>

#include "bt/metrics/stress.hpp"
#include "bt/snapshot/snapshot_stages.hpp"

namespace kestrune::bt {
namespace {

constexpr std::size_t rsi_period = 14;
// Sixteen closes make 15 changes: 14 to seed the RSI averages and at least one to smooth them.
constexpr std::size_t min_closes = 16;
constexpr std::size_t vol_closes = 25;

}  // namespace

namespace snapshot_stages {

void set_note(SnapshotResult& result, std::string_view field, Quality q, std::string text) {
  // A later note on the same field replaces the earlier one, so the last stage to grade a field
  // decides.
  result.notes.insert_or_assign(std::string(field), QualityNote{.q = q, .note = std::move(text)});
}

Quality quality_of(const SnapshotResult& result, std::string_view field) {
  const auto found = result.notes.find(std::string(field));
  // A field without a note counts as missing, which drags down the grade of a ratio built on it.
  return found == result.notes.end() ? Quality::missing : found->second.q;
}

// Each ratio is only as good as its worst input.
void derived_ratios(Quality fdv_quality, SnapshotResult& result) {
  auto& data = result.data;
  // Has to run before the calls below, which look at whether each ratio now has a value.
  fill_derived_ratios(data);
  const auto q = [&](std::string_view field) { return quality_of(result, field); };
  // The grade and note apply only if the ratio exists; otherwise the field is marked missing,
  // whatever its inputs' grades.
  const auto rate = [&](std::string_view field, bool present, Quality grade, std::string_view note,
                        std::string_view missing_note) {
    if (present) {
      set_note(result, field, grade, std::string(note));
    } else {
      set_note(result, field, Quality::missing, std::string(missing_note));
    }
  };
  constexpr std::string_view input_missing = "an input is missing";
  // The larger Quality value is the worse one, so std::max picks the weakest input.
  rate("oi_market_cap_ratio", data.oi_market_cap_ratio.has_value(),
       std::max(q("open_interest_usd"), q("market_cap")),
       "Open interest / market cap: only as good as its weakest input (market cap is approximate)", input_missing);
  rate("fdv_mcap_ratio", data.fdv_mcap_ratio.has_value(), std::max(fdv_quality, q("market_cap")),
       "FDV / market cap: both are approximate", input_missing);
  rate("circulating_pct_of_max", data.circulating_pct_of_max.has_value(), std::max(q("market_cap"), fdv_quality),
       "Circulating supply vs today's max/total supply: approximate", input_missing);
  rate("futures_spot_volume_ratio", data.futures_spot_volume_ratio.has_value(),
       std::max(q("futures_volume_usd"), q("spot_volume_usd")), "Futures / spot 24h volume", input_missing);
  rate("volume_24h_median_ratio", data.volume_24h_median_ratio.has_value(),
       std::max({q("spot_volume_usd"), q("futures_volume_usd"), q("weekly_volume_median_usd")}),
       "24h spot+futures volume / weekly median", "needs the weekly median and 24h volume");
  // The account ratio's grade stands in when there is no position ratio.
  const auto top = data.top_trader_position_ratio ? q("top_trader_position_ratio") : q("top_trader_account_ratio");
  rate("divergence_flag", data.divergence_flag.has_value(), std::max(q("global_long_short_ratio"), top),
       "Global vs top-trader long/short ratios", "needs global and top-trader long/short ratios");
}

}  // namespace snapshot_stages

SnapshotResult build_snapshot(const SnapshotInputs& inputs) {
  SnapshotResult result;
  snapshot_stages::market_fields(inputs, result);
  const auto fdv_quality = snapshot_stages::valuation(inputs, result);
  // Goes before derived_ratios so that the ratios are computed from the overlaid data.
  if (inputs.snapshot) {
    snapshot_stages::recorded_overlay(*inputs.snapshot, result);
  }
  snapshot_stages::derived_ratios(fdv_quality, result);
  return result;
}

std::optional<double> compute_rsi_14(std::span<const double> closes) {
  if (closes.size() < min_closes) {
    return std::nullopt;
  }
  double gain = 0;
  double loss = 0;
  for (std::size_t k = 1; k < closes.size(); ++k) {
    const double change = closes[k] - closes[k - 1];
    const double up = std::max(change, 0.0);
    const double down = std::max(-change, 0.0);
    // The first 14 changes are summed and, at the 14th, turned into plain averages that start the
    // smoothing.
    if (k <= rsi_period) {
      gain += up;
      loss += down;
      if (k == rsi_period) {
        gain /= rsi_period;
        loss /= rsi_period;
      }
    } else {
      // Each later change weighs one fourteenth: an average gain of 1 followed by a rise of 15
      // becomes (15 + 13 * 1) / 14 = 2.
      gain = (up + (rsi_period - 1) * gain) / rsi_period;
      loss = (down + (rsi_period - 1) * loss) / rsi_period;
    }
  }
  // Avoids dividing by zero; a completely flat series also ends here and gets 100.
  if (loss == 0) {
    return 100.0;
  }
  // An average gain of 3 against a loss of 1 gives 100 - 100 / 4 = 75.
  return 100 - 100 / (1 + gain / loss);
}

std::optional<double> compute_realized_vol(std::span<const double> closes) {
  if (closes.size() < min_closes) {
    return std::nullopt;
  }
  // At most 25 closes, hence 24 returns; a shorter series of 16 closes still gives 15.
  const auto last = closes.last(std::min(closes.size(), vol_closes));
  std::vector<double> returns;
  returns.reserve(last.size() - 1);
  for (std::size_t k = 1; k < last.size(); ++k) {
    returns.push_back(last[k] / last[k - 1] - 1);
  }
  const auto count = static_cast<double>(returns.size());
  double mean = 0;
  for (const double r : returns) {
    mean += r;
  }
  mean /= count;
  double squares = 0;
  for (const double r : returns) {
    squares += (r - mean) * (r - mean);
  }
  // The first root is the deviation of a single return, dividing by count and not count - 1. The
  // second scales it to the whole window and 100 makes it a percentage: 24 returns deviating by
  // 0.01 give about 4.9.
  return std::sqrt(squares / count) * std::sqrt(count) * 100;
}

}  // namespace kestrune::bt
