/*
 * Turns trades into finished table cells. Each row function picks the trades that carry its label,
 * tallies them and formats the sums; group, decision-time and time-of-day rows share one builder,
 * while market-condition rows end in a cell for each side instead of total and MFE. The number
 * texts at the bottom of that path fix sign, rounding and the small-sample mark for all rows.
 */
#include "bt/review/review_rows_text.hpp"

#include <fmt/format.h>

#include "bt/metrics/number_texts.hpp"
#include "bt/review/trade_stats.hpp"

namespace kestrune::bt {
namespace {

struct Tally {
  std::uint64_t n = 0;
  std::uint64_t wins = 0;
  double sum = 0;
};

Tally tally(std::span<const ReviewTrade* const> trades) {
  Tally t;
  for (const auto* trade : trades) {
    ++t.n;
    t.wins += trade->net_r > 0 ? 1 : 0;
    t.sum += trade->net_r;
  }
  return t;
}

// Cells 1 to 4 of both kinds of row; an empty selection reads 0 *, 0% and +0.00R.
TableRow head_cells(std::string_view label, const Tally& t) {
  // Only the divisor becomes 1 for an empty selection; the printed count still comes from t.n.
  const double n = t.n == 0 ? 1 : static_cast<double>(t.n);
  return {std::string(label), fmt::format("{}{}", t.n, sample_mark(t.n)), percent_text(static_cast<double>(t.wins) / n),
          r_text(t.sum / n), "", ""};
}

TableRow group_row(std::string_view label, const std::vector<const ReviewTrade*>& selected) {
  const auto t = tally(selected);
  auto row = head_cells(label, t);
  row[4] = r_text(t.sum);
  // Trades without an MFE are left out of the mean, not counted as 0: values 2 and 1 plus one
  // missing give 1.50.
  std::vector<double> mfe;
  for (const auto* trade : selected) {
    if (trade->mfe_r) {
      mfe.push_back(*trade->mfe_r);
    }
  }
  const auto mean = mean_of(mfe);
  row[5] = mean ? fixed_text(*mean, 2) : "-";
  return row;
}

// The result points into the caller's span, so it must not outlive those trades; their order is
// kept.
template <typename Matches>
std::vector<const ReviewTrade*> select(std::span<const ReviewTrade> trades, Matches matches) {
  std::vector<const ReviewTrade*> selected;
  for (const auto& trade : trades) {
    if (matches(trade)) {
      selected.push_back(&trade);
    }
  }
  return selected;
}

}  // namespace

std::string fixed_text(double x, std::uint16_t decimals) { return js_to_fixed(x, decimals); }

std::string r_text(double r) {
  auto text = js_to_fixed(r, 2);
  // The sign is read from the rounded text, so -0.001 gives "-0.00R" and not "+-0.00R".
  return (text.starts_with('-') ? "" : "+") + text + "R";
}

// One win in 8 is 12.5, an exact half, and reads "12%".
std::string percent_text(double fraction) { return js_to_fixed(fraction * 100, 0) + "%"; }

std::string_view sample_mark(std::uint64_t n) { return n < 10 ? " *" : ""; }

TableRow group_result_row(std::string_view label, std::span<const ReviewTrade> trades,
                          const TradeLabeller& labeller) {
  return group_row(label, select(trades, [&](const ReviewTrade& t) { return labeller(t) == label; }));
}

TableRow decision_time_row(std::string_view label, std::span<const ReviewTrade> trades) {
  return group_row(label, select(trades, [&](const ReviewTrade& t) { return decision_bars_bucket(t) == label; }));
}

TableRow time_of_day_row(std::string_view label, std::span<const ReviewTrade> trades) {
  return group_row(label, select(trades, [&](const ReviewTrade& t) { return hour_block(t) == label; }));
}

TableRow market_condition_row(std::string_view label, std::span<const PanelTrade> pairs, ConditionLabel labeller) {
  std::vector<const ReviewTrade*> selected;
  for (const auto& [trade, data] : pairs) {
    if (labeller(data) == label) {
      selected.push_back(trade);
    }
  }
  // The first four cells count the whole selection, so a trade whose side is neither "long" nor
  // "short" shows up in n but in neither side cell.
  auto row = head_cells(label, tally(selected));
  row[4] = side_cell(selected, "long");
  row[5] = side_cell(selected, "short");
  return row;
}

std::string side_cell(std::span<const ReviewTrade* const> trades, std::string_view side) {
  std::vector<const ReviewTrade*> of_side;
  for (const auto* trade : trades) {
    if (trade->side == side) {
      of_side.push_back(trade);
    }
  }
  // Returning here also keeps the division below from meeting a zero count. Twelve trades summing
  // to 6 read "12 / +0.50R".
  if (of_side.empty()) {
    return "-";
  }
  const auto t = tally(of_side);
  return fmt::format("{}{} / {}", t.n, sample_mark(t.n), r_text(t.sum / static_cast<double>(t.n)));
}

}  // namespace kestrune::bt
