// The checks that end in Alerts::fire: per live trade (price crossings, whales) and per periodic pass (the
// window, bar, funding and open-interest kinds).
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "aggregate/bars.hpp"
#include "alerts/alert_checks.hpp"
#include "alerts/alerts.hpp"
#include "store/oi_clean.hpp"
#include "types/checked_math.hpp"
#include "types/display_f64.hpp"

namespace kestrune::alerts {
namespace {

using types::display_f64;

// Goes to both flow reads, so that the window, session and bar kinds count the same set of trade
// sources.
constexpr std::uint32_t every_source = 65535;
// The open-interest history loaded before a window, for the cleaning to see its level shifts.
constexpr std::int64_t oi_warmup_ms = 260400000;
// Points older than this before the window's start are no candidates for its start value.
constexpr std::int64_t oi_start_lookback_ms = 1200000;

// Splits the work between the two paths: evaluate skips these kinds, and rebuild_index_locked
// turns the same three into trade rules. A kind named in only one of the two places would be
// checked twice or not at all.
bool is_trade_kind(std::string_view kind) { return kind == "whale" || kind == "price_above" || kind == "price_below"; }

std::int64_t window_ms(double window_min) { return types::sat_mul(whole_minutes(window_min), aggregate::minute_ms); }

// Bars of the bar kinds: tf_min raised to a minute, then whole minutes.
std::int64_t bar_ms(double tf_min) {
  // The minimum of one keeps the length above zero, so a tf_min of 0 still gives a one-minute bar
  // for the bucket arithmetic.
  return types::sat_mul(std::max<std::int64_t>(whole_minutes(tf_min), 1), aggregate::minute_ms);
}

// Any text other than "up" or "down", the empty one included, lets both signs pass. A value of
// exactly 0 passes neither named direction.
bool passes_direction(const std::string& dir, double value) {
  if (dir == "up") {
    return value > 0;
  }
  if (dir == "down") {
    return value < 0;
  }
  return true;
}

// Only "below" turns the comparison round; any other text means at or above. The threshold itself
// counts in both cases.
bool reaches(const std::string& dir, double value, double threshold) {
  return dir == "below" ? value <= threshold : value >= threshold;
}

}  // namespace

void Alerts::on_trade(const types::Trade& trade) { on_trades(std::span(&trade, 1)); }

void Alerts::on_trades(std::span<const types::Trade> trades) {
  for (auto begin = trades.begin(); begin != trades.end();) {
    // Cuts the batch into runs of neighbouring trades with one symbol, so the ring's lock and the
    // rule lookup are needed once per run. Symbols A A B A give three runs, and arrival order is
    // kept.
    const auto end =
        std::find_if(begin, trades.end(), [&](const types::Trade& trade) { return trade.symbol != begin->symbol; });
    const std::span run(begin, end);
    // Runs for symbols without trade rules too, because pct_change alerts read these closes later.
    record_closes(run);
    // The local pointer keeps this snapshot alive for the whole run. A firing of a once alert
    // publishes a new index in the middle of the loop, and without this hold the rules being
    // iterated could be destroyed. A rule switched off meanwhile may still be checked here, but
    // fire looks at the definition again.
    const auto index = trade_index_.load();
    const auto rules = index->find(begin->symbol);
    if (rules != index->end()) {
      for (const auto& trade : run) {
        check_rules(rules->second, trade);
      }
    }
    begin = end;
  }
}

void Alerts::record_closes(std::span<const types::Trade> trades) {
  std::lock_guard lock(closes_mutex_);
  // Needs at least one trade, which on_trades ensures as a run always contains its first trade.
  auto& ring = minute_closes_[trades.front().symbol];
  for (const auto& trade : trades) {
    const auto minute = aggregate::minute_floor(trade.ts);
    // Later trades of the same minute overwrite the price, so an entry ends up as that minute's
    // last one: trades at 100 and then 101 leave a single entry with 101.
    if (!ring.empty() && ring.back().first == minute) {
      ring.back().second = trade.px;
      continue;
    }
    // A late trade of an earlier minute is appended too: the ring keeps arrival order.
    ring.emplace_back(minute, trade.px);
    if (ring.size() > minute_ring_capacity) {
      ring.pop_front();
    }
  }
}

void Alerts::check_rules(const std::vector<TradeRule>& rules, const types::Trade& trade) {
  const auto source = types::source_id(trade.venue, trade.spot);
  for (const auto& rule : rules) {
    if (rule.kind == TradeKind::whale) {
      const double notional = trade.sz * trade.px;
      // Size times price, with the threshold included: 2 at 50000 is 100000 and fires a rule of
      // 100000.
      if (notional >= rule.threshold) {
        fire(rule.id, fmt::format("{} whale {} ${:.0f} @ {} ({}:{})", trade.symbol, trade.side != 0 ? "SELL" : "BUY",
                                  notional, display_f64(trade.px), types::venue_name(trade.venue),
                                  types::market_text(trade.spot)));
      }
      continue;
    }
    std::optional<double> previous;
    {
      // The lock covers only the exchange of the slot and is released before fire takes its own
      // locks.
      std::lock_guard lock(prices_mutex_);
      // Prices are kept apart by rule and source. With one shared slot, two venues quoting on
      // either side of the threshold would look like a crossing on every change of venue.
      auto& slot = last_prices_[rule.id][source % 16];
      previous = std::exchange(slot, trade.px);
    }
    // The first trade seen from a source only sets the starting point. An alert created while the
    // price is already past its threshold therefore waits for a real crossing.
    if (!previous) {
      continue;
    }
    const bool above = rule.kind == TradeKind::price_above;
    // The previous price must lie strictly on the other side, while reaching the threshold is
    // enough for the new one. For price_above at 100, a move from 99.5 to 100 fires and the next
    // from 100 to 101 does not.
    const bool crossed = above ? *previous < rule.threshold && trade.px >= rule.threshold
                               : *previous > rule.threshold && trade.px <= rule.threshold;
    if (crossed) {
      fire(rule.id, fmt::format("{} crossed {} {} (now {})", trade.symbol, above ? "above" : "below",
                                display_f64(rule.threshold), display_f64(trade.px)));
    }
  }
}

std::optional<std::pair<double, double>> Alerts::price_change_window(const std::string& symbol,
                                                                     std::int64_t window_min) const {
  std::lock_guard lock(closes_mutex_);
  const auto found = minute_closes_.find(symbol);
  if (found == minute_closes_.end() || found->second.empty()) {
    return std::nullopt;
  }
  const auto& ring = found->second;
  const auto& newest = ring.back();
  const auto span_ms = types::sat_mul(window_min, aggregate::minute_ms);
  // The window ends at the newest entry, not at the clock.
  const auto from = types::sat_sub(newest.first, span_ms);
  // A linear search in arrival order, because late trades can leave the ring out of time order and
  // a binary search would need it sorted.
  const auto start = std::ranges::find_if(ring, [&](const auto& entry) { return entry.first >= from; });
  // Refuses a window with too little history. With 10 minutes and the newest entry at minute 60, a
  // first entry at minute 54 covers 6 minutes and is used, while one at minute 56 covers only 4
  // and gives no result.
  if (start == ring.end() || types::sat_sub(newest.first, start->first) < span_ms / 2) {
    return std::nullopt;
  }
  return std::pair(start->second, newest.second);
}

void Alerts::evaluate(const AlertMarket& market) {
  // Works on copies so that the definitions lock is free again before any check runs: fire takes
  // the same non-recursive mutex and would deadlock otherwise.
  std::vector<AlertDef> defs;
  {
    std::lock_guard lock(defs_mutex_);
    for (const auto& def : defs_) {
      if (def.enabled && !is_trade_kind(def.kind)) {
        defs.push_back(def);
      }
    }
  }
  // One time for the whole pass. The bar cache is keyed by symbol and length without the bar's
  // start, which is only right while all its users share this value.
  const auto now = clock_.now_ms();
  PassBars bars;
  for (const auto& def : defs) {
    if (market.holds(def.symbol)) {
      evaluate_one(def, market, now, bars);
    }
  }
}

void Alerts::evaluate_one(const AlertDef& def, const AlertMarket& market, std::int64_t now, PassBars& bars) {
  const auto& params = def.params;
  const auto dir = param_text(params, "dir");
  if (def.kind == "pct_change") {
    const double window_min = param_num(params, "window_min");
    const auto window = price_change_window(def.symbol, whole_minutes(window_min));
    if (!window) {
      return;
    }
    const auto [start, newest] = *window;
    // Change in percent: from 200 to 210 is +5. With pct at 5, "up" needs +5 or more, "down" needs
    // -5 or less, and any other direction accepts either.
    const double change = (newest / start - 1.0) * 100.0;
    const double pct = param_num(params, "pct");
    const bool qualifies = dir == "up" ? change >= pct : dir == "down" ? change <= -pct : std::abs(change) >= pct;
    if (qualifies) {
      fire(def.id, fmt::format("{} moved {:+.2f}% in {}m ({} → {})", def.symbol, change, display_f64(window_min),
                               display_f64(start), display_f64(newest)));
    }
    return;
  }
  if (def.kind == "delta_window" || def.kind == "cvd_session") {
    const bool session = def.kind == "cvd_session";
    const double window_min = param_num(params, "window_min");
    // cvd_session counts from the session's start and ignores window_min; delta_window counts back
    // from now.
    const auto from = session ? session_start(now, market.session_off_ms()) : types::sat_sub(now, window_ms(window_min));
    aggregate::flow::MinuteTotals totals;
    // Only the totals are taken out of the callback, which runs under the symbol's lock. The
    // comparison and the firing follow once that lock is released. A false result means the symbol
    // is no longer watched, although holds said so just before.
    const bool read = market.read_flow(def.symbol, [&](const aggregate::FlowState& flow) {
      totals = aggregate::flow::minute_totals(flow, from, types::sat_add(now, aggregate::minute_ms), every_source);
    });
    if (!read) {
      return;
    }
    const double delta = totals.buy_usd - totals.sell_usd;
    if (reaches(dir, delta, param_num(params, "value"))) {
      fire(def.id, session ? fmt::format("{} session CVD = ${:.0f}", def.symbol, delta)
                           : fmt::format("{} delta over {}m = ${:.0f}", def.symbol, display_f64(window_min), delta));
    }
    return;
  }
  if (def.kind == "bar_delta" || def.kind == "imbalance") {
    evaluate_bar(def, market, now, bars);
    return;
  }
  if (def.kind == "funding_above" || def.kind == "funding_below") {
    const auto readings = market.funding_with_oi(def.symbol);
    const auto value = oi_weighted_funding(readings);
    if (!value) {
      return;
    }
    const double rate = param_num(params, "rate");
    // The rate is compared with the same figure the message prints, so it is in percent per 8
    // hours, not the fraction per interval of a FundingReading.
    const bool qualifies = def.kind == "funding_above" ? *value >= rate : *value <= rate;
    if (qualifies) {
      fire(def.id, fmt::format("{} OI-weighted funding {:.4f}%/8h", def.symbol, *value));
    }
    return;
  }
  // The last kind tested; a definition of any unknown kind ends here without effect.
  if (def.kind == "oi_spike") {
    evaluate_oi_spike(def, now);
  }
}

void Alerts::evaluate_bar(const AlertDef& def, const AlertMarket& market, std::int64_t now, PassBars& bars) {
  const double tf_min = param_num(def.params, "tf_min");
  const auto length = bar_ms(tf_min);
  if (length > aggregate::max_bar_ms) {
    return;
  }
  const auto start = aggregate::bucket_start(now, length);
  {
    // Limits an alert to one firing per bar and saves the read for the rest of it. The record is
    // held in memory only, so after a restart just the stored cooldown limits a second firing in
    // the same bar.
    std::lock_guard lock(bar_fired_mutex_);
    const auto fired = bar_fired_.find(def.id);
    if (fired != bar_fired_.end() && fired->second == start) {
      return;
    }
  }
  // Only the first alert on this symbol and length in a pass reads the flow. A read without a bar
  // is cached as well and not repeated.
  auto [cached, unread] = bars.try_emplace(std::pair(def.symbol, length));
  auto& current = cached->second;
  if (unread) {
    market.read_flow(def.symbol, [&](const aggregate::FlowState& flow) {
      auto read = aggregate::flow::bucket_trades(flow, length, start, types::sat_add(start, length), /*group=*/1,
                                                 every_source);
      // Accepts only a bar that begins at the current bucket, so an older one is never judged as
      // the running bar.
      if (read && !read->empty() && read->front().t == start) {
        current.bar = std::move(read->front());
      }
      // Cells carry row numbers, so the row size is needed to turn them back into prices.
      current.row_size = flow.tick();
    });
  }
  const auto& bar = current.bar;
  const double row_size = current.row_size;
  if (!bar || bar->cells.empty()) {
    return;
  }
  std::optional<std::string> message;
  if (def.kind == "bar_delta") {
    // Values the bar's delta at the price of its last cell: row 1000 with a row size of 50 is
    // 50000, so a delta of 12 becomes 600000. The sign survives for the direction test, and the
    // size is compared separately.
    const double top_price = static_cast<double>(bar->cells.back().row) * row_size;
    const double result = bar->delta * top_price;
    if (passes_direction(param_text(def.params, "dir"), result) && std::abs(result) >= param_num(def.params, "value")) {
      message = fmt::format("{} {}m bar delta ${:.0f}", def.symbol, display_f64(tf_min), result);
    }
  } else if (const auto found = first_imbalance(bar->cells, param_num(def.params, "ratio"),
                                                param_num(def.params, "min_vol"))) {
    message = fmt::format("{} {} imbalance {:.1f}:1 ({:.2f} vs {:.2f}) in {}m bar", def.symbol,
                          found->buy ? "buy" : "sell", found->ratio, found->volume, found->neighbour,
                          display_f64(tf_min));
  }
  // The bar is marked only after a firing that went through. An alert refused for its cooldown can
  // therefore try again in the same bar on a later pass.
  if (message && fire(def.id, std::move(*message))) {
    std::lock_guard lock(bar_fired_mutex_);
    bar_fired_[def.id] = start;
  }
}

void Alerts::evaluate_oi_spike(const AlertDef& def, std::int64_t now) {
  const double window_min = param_num(def.params, "window_min");
  const auto t0 = types::sat_sub(now, window_ms(window_min));
  // The warmup is 72 hours and 20 minutes, so three full days come before the oldest point kept as
  // a start candidate.
  auto points = store_->load_oi(def.symbol, types::sat_sub(t0, oi_warmup_ms));
  // Cleaning has to come before the old points are dropped, since it needs the history to
  // recognise level shifts.
  store::clean_oi_series(points);
  const auto oldest = types::sat_sub(t0, oi_start_lookback_ms);
  std::erase_if(points, [&](const types::OiPoint& point) { return point.ts < oldest; });
  const auto change = oi_change(points, t0);
  if (!change) {
    return;
  }
  const auto dir = param_text(def.params, "dir");
  // The size is tested without its sign, so pct is given as a positive number for "down" as well.
  if (std::abs(change->change_pct) >= param_num(def.params, "pct") && passes_direction(dir, change->change_pct)) {
    fire(def.id, fmt::format("{} OI {:+.2f}% in {}m (${:.0f}M)", def.symbol, change->change_pct,
                             display_f64(window_min), change->current_usd / 1e6));
  }
}

}  // namespace kestrune::alerts
