/*
 * Writes the review as one Markdown document, meant to be read by a person or passed on with the
 * request at its top. write_review_markdown calls one function per section, and each appends to
 * the same string, so the order of calls is the order of the document. Most figures come from
 * TradeSet, filled by set_of with the trades that meet a condition. A trade wins only above 0R, so
 * a flat result counts with the losses throughout. Sections and lines without enough data are left
 * out, which also keeps divisions away from zero.
 */
#include "bt/review/review_markdown.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "bt/review/median.hpp"
#include "bt/review/review_buckets.hpp"
#include "bt/review/review_rows_text.hpp"
#include "bt/review/trade_stats.hpp"
#include "bt/review/utc_texts.hpp"

namespace kestrune::bt {
namespace {

// Ends with an empty line so that whatever follows, a heading or the text for an empty review,
// starts its own block.
constexpr std::string_view request_lines =
    "## Request for the reviewer\n\n"
    "This is a batch of replay backtests of a discretionary crypto-perp trader (levels and sizes planned bar by "
    "bar, no look-ahead, fees/funding/slippage included, results in R). Please:\n\n"
    "1. Name the 2-3 things that are genuinely working, citing the numbers.\n"
    "2. Find the biggest leaks: patterns that cost R (by tag, side, timeframe, entry style, stop/target geometry, "
    "behaviour, market context). Separate real signal from small samples.\n"
    "3. Give 3-5 concrete, testable rules to adopt or drop, each with the evidence for it.\n"
    "4. Say what to practise next (which setups or conditions to collect more reps on, and how many reps are "
    "needed before drawing a conclusion).\n"
    "5. Flag anything that looks like a measurement problem rather than a trading problem.\n\n";

// The first name is empty because that column holds the group's own label, which the bold title
// above the table explains.
const std::vector<std::string> group_header{"", "n", "Win", "Avg R", "Total R", "Avg MFE"};

struct Grouping {
  std::string_view title;
  TradeLabeller key;
};

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. The order here is the order of the tables. Each function must give text that suits a row
// label, since that text is both the key trades are grouped by and the first cell.
const std::vector<Grouping>& groupings() {
  static const std::vector<Grouping> all{
      {"By mode", [](const ReviewTrade& t) { return t.mode; }},
      {"By side", [](const ReviewTrade& t) { return t.side; }},
      {"By planned timeframe", [](const ReviewTrade& t) { return t.tf; }},
      {"By setup tag", [](const ReviewTrade& t) { return t.tag.empty() ? std::string("(no tag)") : t.tag; }},
      {"By entry style",
       [](const ReviewTrade& t) { return std::string(t.entry_market ? "market entry" : "limit entry"); }},
      {"By number of targets", [](const ReviewTrade& t) { return fmt::format("{} TP", t.n_tps); }},
      {"Second entry",
       [](const ReviewTrade& t) {
         // Whether entry 2 was planned is asked first, so a trade without one is not listed as
         // unfilled.
         return std::string(!t.entry2_planned ? "no entry 2"
                            : t.entry2_filled ? "entry 2 planned, filled"
                                              : "entry 2 planned, not filled");
       }},
      {"Breakeven rule",
       [](const ReviewTrade& t) { return std::string(t.be ? "breakeven after TP1" : "no breakeven"); }},
      {"Exit reason", [](const ReviewTrade& t) { return t.close_reason; }},
  };
  return all;
}

// Converts the row type of the row builders into the vectors markdown_table takes. The cells are
// moved out, so callers give up their rows.
std::vector<std::vector<std::string>> as_rows(std::vector<TableRow> rows) {
  std::vector<std::vector<std::string>> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    out.emplace_back(std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
  }
  return out;
}

// Only net_r is kept from each trade, so a set can answer count, wins, sum and averages but not
// which trades are in it.
TradeSet set_of(std::span<const ReviewTrade> trades, const std::function<bool(const ReviewTrade&)>& keep) {
  TradeSet set;
  for (const auto& trade : trades) {
    if (keep(trade)) {
      set.add(trade.net_r);
    }
  }
  return set;
}

// "n=7 * avg +0.10R"
std::string n_avg(const TradeSet& set) {
  return fmt::format("n={}{} avg {}", set.n, sample_mark(set.n), r_text(set.average()));
}

// A minus sign is already in the text, so only the plus has to be added: "12" becomes "+12" and
// "-5" stays.
std::string signed_whole(double x) {
  auto text = fixed_text(x, 0);
  return text.starts_with('-') ? text : "+" + text;
}

// Needs at least one trade, because it reads front() and back(); write_review_markdown returns
// earlier when there are none.
void overview(std::string& out, std::span<const ReviewTrade> trades, std::span<const ReviewPass> passes) {
  const auto count_mode = [&](std::string_view mode) {
    return std::ranges::count_if(trades, [&](const ReviewTrade& t) { return t.mode == mode; });
  };
  const auto all = set_of(trades, [](const ReviewTrade&) { return true; });
  out += "## Overview\n\n";
  out += fmt::format("- {} trades ({} majors, {} shitcoins), {} passes (No trade). Cases dated {} to {}.\n",
                     trades.size(), count_mode("majors"), count_mode("shitcoins"), passes.size(),
                     utc_minutes(trades.front().plan_ms), utc_minutes(trades.back().plan_ms));
  out += fmt::format("- Win rate {}, average {}, total {}, expectancy {} per trade.\n", percent_text(all.win_rate()),
                     r_text(all.average()), r_text(all.sum), r_text(all.average()));
  const auto wins = set_of(trades, [](const ReviewTrade& t) { return t.net_r > 0; });
  // The exact opposite of the test for wins, so the two sets together hold each trade once.
  const auto losses = set_of(trades, [](const ReviewTrade& t) { return !(t.net_r > 0); });
  // The profit factor divides the sum of wins by the size of the losses: 6R won and 4R lost give
  // 1.50. The lower bound of 1e-9 keeps the division finite when each loss is exactly 0R.
  if (wins.n > 0 && losses.n > 0) {
    out += fmt::format("- Average win {}, average loss {}, profit factor {}.\n", r_text(wins.average()),
                       r_text(losses.average()), fixed_text(wins.sum / std::max(std::abs(losses.sum), 1e-9), 2));
  }
  std::uint64_t win_run = 0;
  std::uint64_t loss_run = 0;
  std::uint64_t longest_win = 0;
  std::uint64_t longest_loss = 0;
  double sum = 0;
  double peak = 0;
  double drawdown = 0;
  double fees = 0;
  double funding = 0;
  // One pass in the order given, which the streaks and the drawdown depend on. For results +2, -1,
  // -1.5, +1 the running sums are 2, 1, -0.5 and 0.5; the peak stays at 2, so the drawdown is 2 -
  // (-0.5) = 2.5R. The peak starts at 0, so losses at the very beginning count too.
  for (const auto& trade : trades) {
    const bool win = trade.net_r > 0;
    win_run = win ? win_run + 1 : 0;
    loss_run = win ? 0 : loss_run + 1;
    longest_win = std::max(longest_win, win_run);
    longest_loss = std::max(longest_loss, loss_run);
    sum += trade.net_r;
    peak = std::max(peak, sum);
    drawdown = std::max(drawdown, peak - sum);
    fees += trade.fees_usd;
    funding += trade.funding_usd;
  }
  out += fmt::format("- Longest win streak {}, longest loss streak {}, max drawdown {}R.\n", longest_win,
                     longest_loss, fixed_text(drawdown, 2));
  out += fmt::format("- Costs: fees ${}, funding {}$ across all trades.\n\n", fixed_text(fees, 0),
                     signed_whole(funding));
}

void results_by_group(std::string& out, std::span<const ReviewTrade> trades) {
  out += "## Results by group\n\n";
  for (const auto& grouping : groupings()) {
    // The set removes duplicates and sorts the labels as text. Keys come from the trades
    // themselves, so a row always has at least one trade behind it.
    std::set<std::string> keys;
    for (const auto& trade : trades) {
      keys.insert(grouping.key(trade));
    }
    std::vector<TableRow> rows;
    for (const auto& key : keys) {
      rows.push_back(group_result_row(key, trades, grouping.key));
    }
    out += fmt::format("**{}**\n\n", grouping.title);
    markdown_table(out, group_header, as_rows(std::move(rows)));
  }
}

// Collects the optional figures in one pass, then writes one line per habit. Each list holds only
// the trades that have the figure, so the lines can rest on different numbers of trades.
void execution_habits(std::string& out, std::span<const ReviewTrade> trades) {
  out += "## Execution habits\n\n";
  std::vector<double> rr1;
  std::vector<double> rr_weighted;
  std::vector<double> stops;
  std::vector<double> kept;
  std::vector<double> given_back_best;
  for (const auto& t : trades) {
    if (t.planned_rr1) {
      rr1.push_back(*t.planned_rr1);
    }
    if (t.planned_rr_weighted) {
      rr_weighted.push_back(*t.planned_rr_weighted);
    }
    if (t.stop_pct) {
      stops.push_back(*t.stop_pct);
    }
    // The share of the best open profit that was kept: 1.5R at exit after a best of 2R gives 0.75.
    // The test for an MFE above 0 guards the division, and the cap holds the share at 1 when the
    // result exceeds the recorded best.
    if (t.net_r > 0 && t.mfe_r && *t.mfe_r > 0) {
      kept.push_back(std::min(t.net_r / *t.mfe_r, 1.0));
    }
    // Trades that did not win although they were once 1R or more ahead.
    if (!(t.net_r > 0) && t.mfe_r && *t.mfe_r >= 1) {
      given_back_best.push_back(*t.mfe_r);
    }
  }
  if (const auto m = median(rr1)) {
    out += fmt::format("- Median planned R:R to TP1: {} (TP-weighted plan R: {}).\n", fixed_text(*m, 2),
                       fixed_text(median(rr_weighted).value_or(0), 2));
  }
  if (const auto m = median(stops)) {
    out += fmt::format("- Median stop distance: {}% of price.\n", fixed_text(*m, 2));
  }
  // A trade without a planned ratio is in neither set, and a ratio of exactly 2 belongs to the
  // wide one. The line is written only when both sides have trades to compare.
  const auto wide = set_of(trades, [](const ReviewTrade& t) { return t.planned_rr1 && *t.planned_rr1 >= 2; });
  const auto narrow = set_of(trades, [](const ReviewTrade& t) { return t.planned_rr1 && *t.planned_rr1 < 2; });
  if (wide.n > 0 && narrow.n > 0) {
    out += fmt::format("- Planned TP1 R:R >= 2: n={}{} win {} avg {}. Planned R:R < 2: n={}{} win {} avg {}.\n",
                       wide.n, sample_mark(wide.n), percent_text(wide.win_rate()), r_text(wide.average()), narrow.n,
                       sample_mark(narrow.n), percent_text(narrow.win_rate()), r_text(narrow.average()));
  }
  if (const auto m = median(kept)) {
    out += fmt::format(
        "- On the {} winners, the median share of the best open profit (MFE) kept at exit was {}% (low = exits too "
        "early or targets too close).\n",
        kept.size(), fixed_text(*m * 100, 0));
  }
  if (const auto best = mean_of(given_back_best)) {
    out += fmt::format(
        "- {} losing trades had been at least +1R in profit before they lost (average best {}R): candidates for "
        "taking partial profit or moving the stop.\n",
        given_back_best.size(), fixed_text(*best, 1));
  }
  const auto tp1 = set_of(trades, [](const ReviewTrade& t) { return t.tp_hit[0]; });
  // Taking the wins from the count leaves the trades that ended at or below 0R.
  out += fmt::format("- TP1 was hit in {} trades; {} of those still finished at or below 0R (profit given back).\n",
                     tp1.n, tp1.n - tp1.wins);
  const auto stopped = set_of(trades, [](const ReviewTrade& t) { return t.stopped; });
  // Counted among the stopped trades only, so the second figure in the line cannot exceed the
  // first.
  const auto then_tp1 = set_of(trades, [](const ReviewTrade& t) { return t.stopped && t.sl_then_tp1; });
  out += fmt::format(
      "- Stopped out {} times; in {} of them price later reached TP1 (stop too tight, or right idea wrong "
      "placement).\n",
      stopped.n, then_tp1.n);
  if (stopped.n > 0) {
    const auto deep = set_of(trades, [](const ReviewTrade& t) { return t.stopped && t.net_r < -1.15; });
    out += fmt::format("- {} of {} stop-outs lost more than 1.15R (gaps, slippage, fees or a stop moved away).\n",
                       deep.n, stopped.n);
  }
  const auto intervened = set_of(trades, [](const ReviewTrade& t) { return t.manual_closes + t.sl_moves > 0; });
  if (intervened.n > 0) {
    // May be empty when each trade was touched; its average is then 0 instead of a division by
    // zero.
    const auto alone = set_of(trades, [](const ReviewTrade& t) { return t.manual_closes + t.sl_moves == 0; });
    out += fmt::format("- Trades you intervened in (manual close or stop move): {}; left alone: {}.\n",
                       n_avg(intervened), n_avg(alone));
  }
  TradeSet with_entry2;
  std::vector<double> without;
  for (const auto& t : trades) {
    // Both figures must be present, so the two averages compare the same trades with and without
    // the second entry. The two containers grow together, which means the fallback of 0 below is
    // not reached.
    if (t.entry2_planned && t.r_without_entry2) {
      with_entry2.add(t.net_r);
      without.push_back(*t.r_without_entry2);
    }
  }
  if (with_entry2.n > 0) {
    out += fmt::format("- Second entries ({} plans): average {} with entry 2 vs {} had it been entry 1 only.\n",
                       with_entry2.n, r_text(with_entry2.average()), r_text(mean_of(without).value_or(0)));
  }
  // Target k is judged only against plans that had at least k targets. If 6 of 10 trades planned a
  // second target and 3 reached it, the rate is 3 / 6, not 3 / 10. The flags count from 0, hence k
  // - 1.
  for (std::size_t k = 1; k <= 3; ++k) {
    const auto planned = std::ranges::count_if(trades, [&](const ReviewTrade& t) { return t.n_tps >= k; });
    const auto hit = std::ranges::count_if(trades, [&](const ReviewTrade& t) { return t.n_tps >= k && t.tp_hit[k - 1]; });
    if (planned > 0) {
      out += fmt::format("- TP{}: hit {} of {} planned ({}).\n", k, hit, planned,
                         percent_text(static_cast<double>(hit) / static_cast<double>(planned)));
    }
  }
  out += '\n';
}

void behaviour(std::string& out, std::span<const ReviewTrade> trades) {
  out += "## Behaviour\n\n**Decision time** (bars stepped before planning)\n\n";
  std::vector<TableRow> rows;
  // Walks the fixed list instead of a sorted set, because as text "15-39 bars" would come before
  // "5-14 bars". Buckets without trades get no row.
  for (const auto bucket : decision_buckets) {
    if (std::ranges::any_of(trades, [&](const ReviewTrade& t) { return decision_bars_bucket(t) == bucket; })) {
      rows.push_back(decision_time_row(bucket, trades));
    }
  }
  markdown_table(out, group_header, as_rows(std::move(rows)));
  out += "**Time of day of the decision (UTC)**\n\n";
  std::set<std::string> blocks;
  for (const auto& trade : trades) {
    blocks.insert(hour_block(trade));
  }
  // The vector was moved from above, so its contents are unspecified until it is cleared for
  // reuse.
  rows.clear();
  for (const auto& block : blocks) {
    rows.push_back(time_of_day_row(block, trades));
  }
  markdown_table(out, group_header, as_rows(std::move(rows)));

  const auto split = next_trade_split(trades);
  // Both groups need a trade, otherwise the comparison would show the 0 that stands for an empty
  // set.
  if (split.after_loss.n > 0 && split.after_win.n > 0) {
    const auto& loss = split.after_loss;
    const auto& win = split.after_win;
    out += fmt::format(
        "- After a loss the next trade averaged {} (n={}{}, win {}); after a win {} (n={}{}, win {}). A big gap "
        "means results depend on mood or tilt.\n",
        r_text(loss.average()), loss.n, sample_mark(loss.n), percent_text(loss.win_rate()), r_text(win.average()),
        win.n, sample_mark(win.n), percent_text(win.win_rate()));
  }
  // Halves are compared from ten trades up. With an odd count the extra trade goes to the second
  // half: 11 trades split into 5 and 6.
  if (trades.size() >= 10) {
    const auto half = trades.size() / 2;
    const auto first = set_of(trades.first(half), [](const ReviewTrade&) { return true; });
    const auto second = set_of(trades.subspan(half), [](const ReviewTrade&) { return true; });
    out += fmt::format("- First half of the trades averaged {} (win {}), second half {} (win {}): learning, fatigue "
                       "or drift.\n",
                       r_text(first.average()), percent_text(first.win_rate()), r_text(second.average()),
                       percent_text(second.win_rate()));
  }
  const auto blind = set_of(trades, [](const ReviewTrade& t) { return t.blind; });
  const auto seen = set_of(trades, [](const ReviewTrade& t) { return !t.blind; });
  // Left out unless both kinds of session occur, since the line exists only for the comparison.
  if (blind.n > 0 && seen.n > 0) {
    out += fmt::format("- Blind sessions: {}; with the coin visible: {} (a gap suggests recognising the coin/period "
                       "helps or hurts).\n",
                       n_avg(blind), n_avg(seen));
  }
  out += '\n';
}

void passes_section(std::string& out, std::span<const ReviewPass> passes) {
  // This also protects the division by the number of passes and the unchecked use of the mean
  // further down.
  if (passes.empty()) {
    return;
  }
  const auto missed = std::ranges::count_if(passes, [](const ReviewPass& p) { return p.missed; });
  std::vector<double> best;
  for (const auto& pass : passes) {
    best.push_back(pass.best_r);
  }
  out += fmt::format(
      "## Passes (No trade)\n\n- {} passes; in {} ({}) a basic 1xATR-stop / 2R-target trade in some direction hit "
      "its target first (a miss). Average best basic-trade result {}.\n\n",
      passes.size(), missed, percent_text(static_cast<double>(missed) / static_cast<double>(passes.size())),
      r_text(*mean_of(best)));
}

// Compares trades by what the panel showed when they were planned. The market data is extracted
// once per trade and reused for each condition, and trades without it are not counted in the
// section at all.
void market_conditions_section(std::string& out, std::span<const ReviewTrade> trades) {
  std::vector<PanelTrade> panel;
  for (const auto& trade : trades) {
    if (auto data = session_market_data(trade)) {
      // Stores a pointer to the trade, so the caller's trades must outlive the panel.
      panel.emplace_back(&trade, std::move(*data));
    }
  }
  if (panel.empty()) {
    return;
  }
  out += fmt::format(
      "## Market conditions at the decision (shitcoins)\n\nValues are what the data panel showed at the moment of "
      "planning ({} trades with a panel). Long/short columns show n / average R.\n\n",
      panel.size());
  for (const auto& condition : market_conditions) {
    // The views may be kept here because the label functions return literals. The set puts the
    // rows in text order, not in order of the measured value.
    std::set<std::string_view> labels;
    for (const auto& [trade, data] : panel) {
      if (const auto label = condition.label(data)) {
        labels.insert(*label);
      }
    }
    // Checked before the title is written, so no condition leaves a heading above an empty table.
    if (labels.empty()) {
      continue;
    }
    std::vector<TableRow> rows;
    for (const auto label : labels) {
      rows.push_back(market_condition_row(label, panel, condition.label));
    }
    out += fmt::format("**{}**\n\n", condition.title);
    markdown_table(out, {"Condition at the decision", "n", "Win", "Avg R", "Long n / avg", "Short n / avg"},
                   as_rows(std::move(rows)));
  }
}

void every_trade(std::string& out, std::span<const ReviewTrade> trades) {
  out += "## Every trade\n\n";
  // A dash marks a missing figure, which keeps it apart from a real 0.
  const auto optional_text = [](const std::optional<double>& x, std::string_view unit) {
    return x ? fixed_text(*x, 1) + std::string(unit) : std::string("-");
  };
  std::vector<std::vector<std::string>> rows;
  rows.reserve(trades.size());
  for (const auto& t : trades) {
    // Stored in minutes and shown in hours: 90 becomes 1.5 and is written as "1.5h".
    const auto held = t.hold_min ? std::optional<double>(static_cast<double>(*t.hold_min) / 60) : std::nullopt;
    // The fifteen cells have to follow the header given to markdown_table below; the two are
    // matched by position only.
    rows.push_back({std::to_string(t.id), utc_minutes(t.plan_ms), t.symbol, t.side, t.tf, t.tag.empty() ? "-" : t.tag,
                    t.entry_market ? "mkt" : "lmt", optional_text(t.planned_rr1, ""), optional_text(t.stop_pct, "%"),
                    r_text(t.net_r), optional_text(t.mfe_r, ""), t.close_reason, optional_text(held, "h"),
                    std::to_string(t.decision_bars), t.manual_closes + t.sl_moves > 0 ? "yes" : ""});
  }
  markdown_table(out,
                 {"#", "Planned", "Coin", "Side", "TF", "Tag", "Entry", "RR1", "Stop", "Result", "MFE", "Exit",
                  "Held", "Bars", "Intervened"},
                 rows);
}

void notes(std::string& out, std::span<const ReviewTrade> trades) {
  // Looks for a note first, so the heading does not appear with nothing under it.
  if (std::ranges::none_of(trades, [](const ReviewTrade& t) { return !t.note.empty(); })) {
    return;
  }
  out += "## Your notes (thesis per trade)\n\n";
  for (const auto& t : trades) {
    if (!t.note.empty()) {
      out += fmt::format("- #{} {} {} {} ({}): {}\n", t.id, t.symbol, t.side, r_text(t.net_r),
                         t.tag.empty() ? "no tag" : t.tag, t.note);
    }
  }
  out += '\n';
}

}  // namespace

void TradeSet::add(double r) {
  ++n;
  // A result of exactly 0R raises the count but not the wins.
  wins += r > 0 ? 1 : 0;
  sum += r;
}

// An empty set answers 0 for both figures, so callers may format it without checking n.
double TradeSet::average() const { return n == 0 ? 0 : sum / static_cast<double>(n); }
double TradeSet::win_rate() const { return n == 0 ? 0 : static_cast<double>(wins) / static_cast<double>(n); }

// Puts each result into a set chosen by the trade before it, so the trades must come in the order
// they were taken. Results +1, -1, +2 put -1 under after_win and +2 under after_loss; the first
// trade has no predecessor and is not counted. Fewer than two trades leave both sets empty.
NextTradeSplit next_trade_split(std::span<const ReviewTrade> trades) {
  NextTradeSplit split;
  for (std::size_t k = 1; k < trades.size(); ++k) {
    (trades[k - 1].net_r > 0 ? split.after_win : split.after_loss).add(trades[k].net_r);
  }
  return split;
}

// Writes header, separator and rows in pipe form. The separator has as many columns as the header,
// and rows are not checked against it, so callers must supply the same number of cells.
void markdown_table(std::string& out, const std::vector<std::string>& header,
                    const std::vector<std::vector<std::string>>& rows) {
  const auto line = [&](const std::vector<std::string>& cells) {
    out += "| ";
    for (std::size_t k = 0; k < cells.size(); ++k) {
      out += k == 0 ? "" : " | ";
      out += cells[k];
    }
    out += " |\n";
  };
  line(header);
  out += '|';
  for (std::size_t k = 0; k < header.size(); ++k) {
    out += k == 0 ? "---" : "|---";
  }
  out += "|\n";
  for (const auto& row : rows) {
    line(row);
  }
  // The empty line ends the table; without it the text that follows could be read as another row.
  out += '\n';
}

std::string write_review_markdown(std::span<const ReviewTrade> trades, std::span<const ReviewPass> passes,
                                  std::int64_t generated_ms) {
  std::string out = fmt::format(
      "# Backtest review\n\nGenerated {} UTC. Rows marked * have fewer than 10 trades: treat them as anecdotes, not "
      "findings.\n\n",
      utc_minutes(generated_ms));
  // Added before the check for trades, so a review without trades still carries the request.
  out += request_lines;
  // Must stay ahead of the sections, since overview() relies on having a first and a last trade.
  if (trades.empty()) {
    out += "_No finished trades yet._\n";
    return out;
  }
  overview(out, trades, passes);
  results_by_group(out, trades);
  execution_habits(out, trades);
  behaviour(out, trades);
  passes_section(out, passes);
  market_conditions_section(out, trades);
  every_trade(out, trades);
  notes(out, trades);
  out += "_The full JSON export has every plan, the trade log, the candles seen before the decision and the path "
         "after it._\n";
  return out;
}

}  // namespace kestrune::bt
