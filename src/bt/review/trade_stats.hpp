// The statistics page's figures over journalled trades and passes: overall results, one row per group, and the
// passes' summary. Pure: nothing is cached, every request computes them afresh from the journal.
//
// Each record has one writer into compact JSON text in its field order (the desktop reply); the remote reply's
// value is read back from that text, so the two forms cannot drift apart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bt/journal/journal.hpp"

namespace kestrune::types {
class JsonText;
}  // namespace kestrune::types

namespace kestrune::bt {

inline constexpr std::size_t hist_bins = 16;

struct HistBin {
  double lo = 0;
  double hi = 0;
  std::uint64_t count = 0;
  bool operator==(const HistBin&) const = default;
};

struct TargetStat {
  std::uint64_t planned = 0;
  std::uint64_t hit = 0;  // planned and hit: a hit on an unplanned level is not counted
  std::optional<double> rate;
  bool operator==(const TargetStat&) const = default;
};

struct StopStat {
  std::uint64_t stopped = 0;
  std::uint64_t then_tp1 = 0;
  std::optional<double> rate;
  bool operator==(const StopStat&) const = default;
};

struct Entry2Stat {
  std::uint64_t planned = 0;
  std::uint64_t filled = 0;
  std::optional<double> fill_rate;
  std::optional<double> exp_filled;
  std::optional<double> exp_not_filled;
  // Both over the same trades, those that know their result without the second entry.
  std::optional<double> exp_actual;
  std::optional<double> exp_without;
  bool operator==(const Entry2Stat&) const = default;
};

// R values are multiples of the planned risk; rates are fractions; a mean over nothing is absent, never 0.
struct TradeStats {
  std::uint64_t count = 0;
  std::uint64_t wins = 0;    // net_r > 0
  std::uint64_t losses = 0;  // net_r <= 0; a NaN is neither
  std::optional<double> win_rate;
  std::optional<double> avg_win_r;
  std::optional<double> avg_loss_r;
  std::optional<double> expectancy_r;
  double total_r = 0;
  std::array<HistBin, hist_bins> hist{};  // half-R bins from -3 to 5, the ends catching everything beyond
  std::vector<double> equity;             // running total, one point per trade
  TargetStat tp1;
  TargetStat tp2;
  TargetStat tp3;
  Entry2Stat entry2;
  StopStat sl;
  std::optional<double> avg_decision_bars;

  void write(types::JsonText& out) const;
  bool operator==(const TradeStats&) const = default;
};

struct GroupStat {
  std::string key;
  std::uint64_t count = 0;
  std::optional<double> win_rate;
  std::optional<double> expectancy_r;
  double total_r = 0;

  void write(types::JsonText& out) const;
  bool operator==(const GroupStat&) const = default;
};

struct MissedStat {
  std::uint64_t count = 0;
  std::uint64_t missed = 0;
  std::optional<double> missed_rate;
  std::optional<double> avg_best_r;

  void write(types::JsonText& out) const;
  bool operator==(const MissedStat&) const = default;
};

// The arithmetic mean in list order, or none for no values.
std::optional<double> mean_of(std::span<const double> values);

// The histogram bin of one R: NaN and everything below -3 in the first, 5 and above in the last.
std::size_t hist_bin(double r);

TradeStats trade_stats(std::span<const db::JournalTrade> trades);
// `group_by` is "mode", "side", "tf" or "tag" (an empty tag groups as "(no tag)"), compared exactly; any other
// name puts every trade under "all". Rows in ascending byte order of their keys; no trades, no rows.
std::vector<GroupStat> group_trade_stats(std::span<const db::JournalTrade> trades, std::string_view group_by);
MissedStat no_trade_summary(std::span<const db::NoTradeItem> passes);

}  // namespace kestrune::bt
