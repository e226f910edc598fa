/*
 * Computes the statistics over a list of trades or passes and writes the results as JSON.
 * trade_stats gathers R values in one pass, then derives means and rates through mean_of and
 * ratio, which give no value when there is nothing to divide by. group_trade_stats repeats the
 * count, win rate and R figures per group from running tallies. The order of the trades matters,
 * because the equity curve and the floating-point sums follow it.
 */
#include "bt/review/trade_stats.hpp"

#include <cmath>
#include <map>

#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

std::optional<double> ratio(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) {
    return std::nullopt;
  }
  return static_cast<double>(part) / static_cast<double>(whole);
}

// The member pointers let one loop serve the three targets. A hit is looked at only on a planned
// target, so hit cannot exceed planned and the rate stays between 0 and 1.
TargetStat target_stat(std::span<const db::JournalTrade> trades, bool db::JournalTrade::*planned,
                       bool db::JournalTrade::*hit) {
  TargetStat stat;
  for (const auto& trade : trades) {
    if (trade.*planned) {
      ++stat.planned;
      stat.hit += trade.*hit ? 1 : 0;
    }
  }
  stat.rate = ratio(stat.hit, stat.planned);
  return stat;
}

// Trades that planned no second entry are left out altogether. The others fall into filled or
// not_filled, so those two sizes add up to planned.
Entry2Stat entry2_stat(std::span<const db::JournalTrade> trades) {
  Entry2Stat stat;
  std::vector<double> filled;
  std::vector<double> not_filled;
  std::vector<double> actual;
  std::vector<double> without;
  for (const auto& trade : trades) {
    if (!trade.entry2_planned) {
      continue;
    }
    ++stat.planned;
    (trade.entry2_filled ? filled : not_filled).push_back(trade.net_r);
    // Both lists grow together, so their means can be compared directly. Trades with net R 1.0 and
    // -1.2, whose results without the second entry are 0.6 and -1.0, give exp_actual -0.1 and
    // exp_without -0.2.
    if (trade.r_without_entry2) {
      actual.push_back(trade.net_r);
      without.push_back(*trade.r_without_entry2);
    }
  }
  stat.filled = filled.size();
  stat.fill_rate = ratio(stat.filled, stat.planned);
  stat.exp_filled = mean_of(filled);
  stat.exp_not_filled = mean_of(not_filled);
  stat.exp_actual = mean_of(actual);
  stat.exp_without = mean_of(without);
  return stat;
}

// The result is a view of the trade's own string or of a literal, so it must not outlive the
// trade.
std::string_view group_key(const db::JournalTrade& trade, std::string_view group_by) {
  if (group_by == "mode") {
    return trade.mode;
  }
  if (group_by == "side") {
    return trade.side;
  }
  if (group_by == "tf") {
    return trade.tf;
  }
  if (group_by == "tag") {
    return trade.tag.empty() ? std::string_view("(no tag)") : std::string_view(trade.tag);
  }
  return "all";
}

void write_target(types::JsonText& out, const TargetStat& stat) {
  out.begin_object().key("planned").u64(stat.planned).key("hit").u64(stat.hit).key("rate").opt_f64(stat.rate);
  out.end_object();
}

}  // namespace

// A single NaN among the values makes the mean NaN; it is not skipped.
std::optional<double> mean_of(std::span<const double> values) {
  if (values.empty()) {
    return std::nullopt;
  }
  double sum = 0;
  for (const double v : values) {
    sum += v;
  }
  return sum / static_cast<double>(values.size());
}

std::size_t hist_bin(double r) {
  // Tested before the cast: a NaN or a huge R has no integer bin.
  if (!(r >= -3)) {
    return 0;
  }
  if (r >= 5) {
    return hist_bins - 1;
  }
  // Doubling the distance from -3 numbers the half-R steps. An R of 1.25 gives floor(2 * 4.25) =
  // 8, the bin from 1 to 1.5, and exactly 0 gives 6, the bin that starts at 0. A value on an edge
  // therefore belongs to the upper bin.
  return std::min(hist_bins - 1, static_cast<std::size_t>(std::floor(2 * (r + 3))));
}

// A trade with a NaN result still counts in count, the first histogram bin and the win rate's
// divisor, and it turns total_r, expectancy_r and the equity points from there on into NaN. In
// that case wins and losses add up to less than count.
TradeStats trade_stats(std::span<const db::JournalTrade> trades) {
  TradeStats stats;
  stats.count = trades.size();
  std::vector<double> all;
  std::vector<double> wins;
  std::vector<double> losses;
  std::vector<double> bars;
  for (std::size_t k = 0; k < hist_bins; ++k) {
    // These edges repeat the arithmetic of hist_bin, so a change to the range or the step has to
    // be made in both. Bin 0 runs from -3 to -2.5 and bin 15 from 4.5 to 5.
    stats.hist[k].lo = -3 + 0.5 * static_cast<double>(k);
    stats.hist[k].hi = stats.hist[k].lo + 0.5;
  }
  stats.equity.reserve(trades.size());
  for (const auto& trade : trades) {
    const double r = trade.net_r;
    all.push_back(r);
    if (r > 0) {
      wins.push_back(r);
    } else if (r <= 0) {
      losses.push_back(r);
    }
    stats.total_r += r;
    // The point is taken after the addition: results of 1, -1 and 2 give 1, 0, 2, and the last
    // point equals total_r.
    stats.equity.push_back(stats.total_r);
    ++stats.hist[hist_bin(r)].count;
    bars.push_back(static_cast<double>(trade.decision_bars));
  }
  stats.wins = wins.size();
  stats.losses = losses.size();
  stats.win_rate = ratio(stats.wins, stats.count);
  stats.avg_win_r = mean_of(wins);
  stats.avg_loss_r = mean_of(losses);
  stats.expectancy_r = mean_of(all);
  using T = db::JournalTrade;
  stats.tp1 = target_stat(trades, &T::tp1_planned, &T::tp1_hit);
  stats.tp2 = target_stat(trades, &T::tp2_planned, &T::tp2_hit);
  stats.tp3 = target_stat(trades, &T::tp3_planned, &T::tp3_hit);
  stats.entry2 = entry2_stat(trades);
  for (const auto& trade : trades) {
    // sl_then_tp1 is counted only on stopped trades, which keeps the rate a share of the stops.
    if (trade.stopped) {
      ++stats.sl.stopped;
      stats.sl.then_tp1 += trade.sl_then_tp1 ? 1 : 0;
    }
  }
  stats.sl.rate = ratio(stats.sl.then_tp1, stats.sl.stopped);
  stats.avg_decision_bars = mean_of(bars);
  return stats;
}

std::vector<GroupStat> group_trade_stats(std::span<const db::JournalTrade> trades, std::string_view group_by) {
  // A row's figures are trade_stats' own (the mean is the sum in list order over the count), without copying
  // each group's trades out.
  struct Tally {
    std::uint64_t count = 0;
    std::uint64_t wins = 0;
    double total_r = 0;
  };
  // The keys are views into the trades or literals, valid because the trades outlive the map; the
  // rows below copy them into strings. The map's ordering is what sorts the rows.
  std::map<std::string_view, Tally> groups;
  for (const auto& trade : trades) {
    auto& tally = groups[group_key(trade, group_by)];
    ++tally.count;
    tally.wins += trade.net_r > 0 ? 1 : 0;
    tally.total_r += trade.net_r;
  }
  std::vector<GroupStat> rows;
  rows.reserve(groups.size());
  for (const auto& [key, tally] : groups) {
    // A tally comes into being only when a trade is added to it, so its count is at least 1 and
    // the division needs no zero check.
    rows.push_back({.key = std::string(key), .count = tally.count, .win_rate = ratio(tally.wins, tally.count),
                    .expectancy_r = tally.total_r / static_cast<double>(tally.count), .total_r = tally.total_r});
  }
  return rows;
}

// missed_rate is the share of passes flagged as missed, while avg_best_r averages best_r over all
// passes, missed or not.
MissedStat no_trade_summary(std::span<const db::NoTradeItem> passes) {
  MissedStat stat;
  stat.count = passes.size();
  std::vector<double> best;
  for (const auto& pass : passes) {
    stat.missed += pass.missed ? 1 : 0;
    best.push_back(pass.best_r);
  }
  stat.missed_rate = ratio(stat.missed, stat.count);
  stat.avg_best_r = mean_of(best);
  return stat;
}

// Emits one complete object, so the caller can put it after a key or inside an array. Key order is
// the order of these calls, and each key must be followed by its value before the next key.
void TradeStats::write(types::JsonText& out) const {
  out.begin_object().key("count").u64(count).key("wins").u64(wins).key("losses").u64(losses);
  out.key("win_rate").opt_f64(win_rate).key("avg_win_r").opt_f64(avg_win_r).key("avg_loss_r").opt_f64(avg_loss_r);
  out.key("expectancy_r").opt_f64(expectancy_r).key("total_r").f64(total_r);
  out.key("hist").begin_array();
  for (const auto& bin : hist) {
    out.begin_object().key("lo").f64(bin.lo).key("hi").f64(bin.hi).key("count").u64(bin.count).end_object();
  }
  out.end_array().key("equity").begin_array();
  for (const double point : equity) {
    out.f64(point);
  }
  out.end_array();
  out.key("tp1");
  write_target(out, tp1);
  out.key("tp2");
  write_target(out, tp2);
  out.key("tp3");
  write_target(out, tp3);
  out.key("entry2").begin_object().key("planned").u64(entry2.planned).key("filled").u64(entry2.filled);
  out.key("fill_rate").opt_f64(entry2.fill_rate).key("exp_filled").opt_f64(entry2.exp_filled);
  out.key("exp_not_filled").opt_f64(entry2.exp_not_filled).key("exp_actual").opt_f64(entry2.exp_actual);
  out.key("exp_without").opt_f64(entry2.exp_without).end_object();
  out.key("sl").begin_object().key("stopped").u64(sl.stopped).key("then_tp1").u64(sl.then_tp1);
  out.key("rate").opt_f64(sl.rate).end_object();
  out.key("avg_decision_bars").opt_f64(avg_decision_bars).end_object();
}

void GroupStat::write(types::JsonText& out) const {
  out.begin_object().key("key").str(key).key("count").u64(count).key("win_rate").opt_f64(win_rate);
  out.key("expectancy_r").opt_f64(expectancy_r).key("total_r").f64(total_r).end_object();
}

void MissedStat::write(types::JsonText& out) const {
  out.begin_object().key("count").u64(count).key("missed").u64(missed).key("missed_rate").opt_f64(missed_rate);
  out.key("avg_best_r").opt_f64(avg_best_r).end_object();
}

}  // namespace kestrune::bt
