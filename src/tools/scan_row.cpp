/*
 * Writes scan rows as JSON and puts them in display order. Score and strength are derived from the
 * row whenever it is ranked or written, so they are not stored in it. ordered_scan_rows sorts
 * twice, by list position and then by rank, and serializes only after the order is final.
 */
#include "tools/scan_row.hpp"

#include <algorithm>
#include <cmath>

#include "types/json_write.hpp"

namespace kestrune::tools {
namespace {

boost::json::value optional_number(const std::optional<double>& number) {
  return number ? types::f64_value(*number) : boost::json::value(nullptr);
}

std::string_view ticker_of(std::string_view symbol) {
  // BTCUSDT becomes BTC, and a symbol with another ending is returned whole. The result is a view
  // into the caller's string.
  constexpr std::string_view quote = "USDT";
  return symbol.ends_with(quote) ? symbol.substr(0, symbol.size() - quote.size()) : symbol;
}

// How far the row's strongest signal reaches: funding per mille, the ratio spread, a tenth of the volume ratio.
double row_strength(const ScanRow& row) {
  const double funding =
      row.funding_rate && !std::isnan(*row.funding_rate) ? std::abs(*row.funding_rate) * 1000 : 0;
  const double volume = row.volume_median_ratio && !std::isnan(*row.volume_median_ratio) && *row.volume_median_ratio != 0
                            ? *row.volume_median_ratio / 10
                            : 0;
  double strength = std::max(funding, volume);
  // NaN is kept out of the strength because the ranking comparison needs a strict weak ordering. A
  // funding rate of 0.0015, a volume ratio of 2.5 and a spread of 0.9 give 1.5, 0.25 and 0.9, so
  // the strength is 1.5.
  if (!std::isnan(row.divergence_spread)) {
    strength = std::max(strength, row.divergence_spread);
  }
  return strength;
}

}  // namespace

std::string_view trait_name(ScanTrait trait) {
  switch (trait) {
    case ScanTrait::funding:
      return "funding";
    case ScanTrait::divergence:
      return "divergence";
    case ScanTrait::volume_median:
      return "volume_median";
  }
  return "funding";
}

int scan_row_score(const ScanRow& row) {
  int score = 0;
  for (const auto& flag : row.matched) {
    // Funding with a volume spike scores 3 + 1 = 4. Renumbering ScanTrait would change every
    // score.
    score += 3 - static_cast<int>(flag.trait);
  }
  return score;
}

boost::json::object write_scan_row(const ScanRow& row) {
  boost::json::array matched;
  for (const auto& flag : row.matched) {
    matched.push_back(boost::json::object{{"type", trait_name(flag.trait)}, {"badge", flag.badge}, {"cls", flag.cls}});
  }
  return {
      {"symbol", row.symbol},
      {"ticker", ticker_of(row.symbol)},
      {"price", optional_number(row.price)},
      {"change_pct_24h", optional_number(row.change_pct_24h)},
      {"volume_usd", optional_number(row.volume_usd)},
      {"funding_rate", optional_number(row.funding_rate)},
      {"global_ratio", optional_number(row.global_ratio)},
      {"top_ratio", optional_number(row.top_ratio)},
      {"volume_median_ratio", optional_number(row.volume_median_ratio)},
      {"divergence_spread", types::f64_value(row.divergence_spread)},
      {"score", scan_row_score(row)},
      {"matched", std::move(matched)},
  };
}

boost::json::array ordered_scan_rows(std::vector<ScanEntry> entries) {
  // Rows may arrive in any order; sorting by key first lets the second stable sort leave ties in
  // list order.
  std::ranges::stable_sort(entries, {}, &ScanEntry::key);
  struct Ranked {
    std::size_t flags;
    int score;
    double strength;
    const ScanRow* row;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(entries.size());
  for (const auto& entry : entries) {
    // Ranked points into entries, so that vector must not change until the rows are written.
    ranked.push_back({entry.row.matched.size(), scan_row_score(entry.row), row_strength(entry.row), &entry.row});
  }
  std::ranges::stable_sort(ranked, [](const Ranked& left, const Ranked& right) {
    // The flag count outranks the score: divergence plus volume, with two flags and score 3, goes
    // before funding alone, with one flag and the same score.
    if (left.flags != right.flags) {
      return left.flags > right.flags;
    }
    if (left.score != right.score) {
      return left.score > right.score;
    }
    return left.strength > right.strength;
  });
  boost::json::array rows;
  rows.reserve(ranked.size());
  for (const auto& item : ranked) {
    rows.push_back(write_scan_row(*item.row));
  }
  return rows;
}

}  // namespace kestrune::tools
