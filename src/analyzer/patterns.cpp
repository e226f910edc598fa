/*
 * Compares how often each feature was present before moves with how often it was present in
 * control windows, and ranks the features by that ratio. build_baseline_rows tallies the flags per
 * key, turns each tally into a labelled row with percentages and lift, and sorts the rows;
 * baseline_rows_json then writes them in that order. A window counts towards a feature only if it
 * carries that flag, so the totals can differ from one row to the next.
 */
#include "analyzer/patterns.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "types/json_write.hpp"

namespace kestrune::analyzer {
namespace {

// Fewer windows than this on either side make a row's percentages anecdotal.
constexpr std::uint64_t small_sample = 10;

// The limits are only words here and nothing in this file tests them, so a changed limit needs its
// label changed too.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> fixed_labels{{
    {"oi_up", "Open interest up ≥2%"},
    {"oi_down", "Open interest down ≥2%"},
    {"ls_low", "Long/short accounts ≤0.8"},
    {"ls_high", "Long/short accounts ≥2.5"},
    {"top_ls_low", "Top traders' positions L/S ≤0.8"},
    {"top_ls_high", "Top traders' positions L/S ≥2.5"},
    {"taker_buy", "Taker buy/sell ratio ≥1.3"},
    {"taker_sell", "Taker buy/sell ratio ≤0.77"},
    {"funding_low", "Funding ≤ −0.05%"},
    {"funding_high", "Funding ≥ +0.05%"},
    {"rsi_low", "1h RSI ≤ 30"},
    {"rsi_high", "1h RSI ≥ 70"},
    {"vol_spike", "A minute with ≥5× normal volume"},
    {"perp_net_buy", "Perp takers net buying (≥5% of volume)"},
    {"perp_net_sell", "Perp takers net selling (≥5% of volume)"},
    {"spot_net_buy", "Spot takers net buying (≥5% of volume)"},
    {"spot_net_sell", "Spot takers net selling (≥5% of volume)"},
    {"cvd_divergence", "Spot vs perp CVD divergence"},
    {"onchain_any", "Any onchain alert"},
    {"onchain_high", "HIGH onchain alert"},
    {"unlock_7d", "Unlock within 7 days"},
    {"prior_move", "Another big move in the 3 days before"},
}};

// An unknown kind is returned as it came. That result is a view into the argument, so it must be
// used while the key's text is alive; footprint_side works the same way.
std::string_view footprint_kind(std::string_view kind) {
  if (kind == "stacked_imbalance") return "Stacked imbalance";
  if (kind == "absorption") return "Absorption";
  if (kind == "exhaustion") return "Exhaustion";
  return kind;
}

std::string_view footprint_side(std::string_view side) {
  if (side == "bull") return "bullish";
  if (side == "bear") return "bearish";
  return side;
}

// No windows gives no percentage, which avoids dividing by zero and stays distinct from a true 0%.
// 3 hits of 12 give 25.
std::optional<double> pct(std::uint64_t hits, std::uint64_t n) {
  if (n == 0) {
    return std::nullopt;
  }
  return static_cast<double>(hits) / static_cast<double>(n) * 100;
}

// Adding an absent flag as false raises n alone; a flag that was not measured must not be added at
// all.
struct Count {
  std::uint64_t hits = 0;
  std::uint64_t n = 0;
  void add(bool present) {
    ++n;
    hits += present ? 1 : 0;
  }
};

// The windows that read a feature, and those where it was present, among up moves, down moves and controls.
struct FeatureCounts {
  Count up;
  Count down;
  Count base;
};

boost::json::value optional_number(std::optional<double> value) {
  return value ? types::f64_value(*value) : boost::json::value(nullptr);
}

boost::json::array pair(std::uint64_t hits, std::uint64_t n) { return boost::json::array{hits, n}; }

}  // namespace

// Fixed names win, then the two prefixes, and any other key is its own label. "fp:absorption:bull"
// becomes "Footprint: Absorption (bullish)"; text after a third colon is dropped.
std::string signal_label(std::string_view key) {
  for (const auto& [name, label] : fixed_labels) {
    if (key == name) {
      return std::string(label);
    }
  }
  if (key.starts_with("fp:")) {
    const std::string_view rest = key.substr(3);
    const auto colon = rest.find(':');
    // Without a colon this takes the whole rest, the side stays empty and the label ends in "()".
    const std::string_view kind = rest.substr(0, colon);
    std::string_view side;
    if (colon != std::string_view::npos) {
      side = rest.substr(colon + 1);
      side = side.substr(0, side.find(':'));
    }
    return fmt::format("Footprint: {} ({})", footprint_kind(kind), footprint_side(side));
  }
  if (key.starts_with("onchain:")) {
    std::string rest(key.substr(8));
    std::ranges::replace(rest, '_', ' ');
    return fmt::format("Onchain: {}", rest);
  }
  return std::string(key);
}

boost::json::object BaselineRow::to_value() const {
  return boost::json::object{
      {"key", key},
      {"label", label},
      {"up", pair(up_hits, up_n)},
      {"down", pair(down_hits, down_n)},
      {"base", pair(base_hits, base_n)},
      {"up_pct", optional_number(up_pct)},
      {"down_pct", optional_number(down_pct)},
      {"base_pct", optional_number(base_pct)},
      {"lift", optional_number(lift)},
      {"small", small},
  };
}

// Direction 0 counts as up and any other value as down. The first sight of a key creates its tally
// at zero, so a feature found only in controls gets a row too.
std::vector<BaselineRow> build_baseline_rows(std::span<const MoveFlags> moves, std::span<const FeatureFlags> controls) {
  std::unordered_map<std::string, FeatureCounts> features;
  for (const auto& move : moves) {
    for (const auto& [key, present] : move.flags) {
      auto& counts = features[key];
      (move.dir == 0 ? counts.up : counts.down).add(present);
    }
  }
  for (const auto& control : controls) {
    for (const auto& [key, present] : control) features[key].base.add(present);
  }
  std::vector<BaselineRow> rows;
  for (const auto& [key, counts] : features) {
    const auto& [up, down, base] = counts;
    // A feature that was measured but never present on any side says nothing and is left out.
    if (up.hits + down.hits + base.hits == 0) {
      continue;
    }
    BaselineRow row{.key = key, .label = signal_label(key), .up_hits = up.hits, .up_n = up.n,
                    .down_hits = down.hits, .down_n = down.n, .base_hits = base.hits, .base_n = base.n,
                    .up_pct = pct(up.hits, up.n), .down_pct = pct(down.hits, down.n),
                    .base_pct = pct(base.hits, base.n)};
    // Up and down moves are pooled by their counts, not by averaging percentages: 6 of 10 and 3 of
    // 10 give 45%, and against 3 of 20 controls, 15%, the lift is 3. The checks on n come first
    // because they make both dereferences valid. A feature never present in the controls has no
    // lift, as the ratio would divide by zero.
    if (up.n + down.n > 0 && base.n > 0 && *row.base_pct > 0) {
      row.lift = *pct(up.hits + down.hits, up.n + down.n) / *row.base_pct;
    }
    // Up and down windows share one threshold while the controls must reach it alone: 6 up, 4 down
    // and 10 controls are enough.
    row.small = up.n + down.n < small_sample || base.n < small_sample;
    rows.push_back(std::move(row));
  }
  // Well-sampled rows come first, then rows with a lift, then the higher lift. The key settles
  // ties; it is unique per row, so the result does not depend on the hash map's iteration order.
  std::ranges::sort(rows, [](const BaselineRow& a, const BaselineRow& b) {
    if (a.small != b.small) return !a.small;
    if (a.lift.has_value() != b.lift.has_value()) return a.lift.has_value();
    if (a.lift && *a.lift != *b.lift) return *a.lift > *b.lift;
    return a.key < b.key;
  });
  return rows;
}

boost::json::array baseline_rows_json(std::span<const BaselineRow> rows) {
  boost::json::array out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    out.push_back(row.to_value());
  }
  return out;
}

}  // namespace kestrune::analyzer
