// One simulated minute at a time: funding, then the queued orders at the open, expiry, entries, exits in the
// settings' precedence and the breakeven move at the minute's end.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bt/sim/price_token.hpp"
#include "bt/sim/trade.hpp"
#include "types/checked_math.hpp"

namespace kestrune::bt::sim {
namespace {

// Rounding in partial exits can leave a tiny rest; fill_exit compares against this share and sets
// the quantity to exactly 0.
constexpr double dust_share = 1e-9;  // of the planned quantity: what an exit leaves below it is flat
// A close order for at least this fraction ends the trade, so a fraction rounded just below 1
// still counts as a full close.
constexpr double full_close = 0.999999;
constexpr double same_price = 1e-12;
// Indexed by a target's position in the plan, so a plan reaching the simulation must have at most
// three targets.
constexpr std::array<LevelKind, 3> tp_kinds{LevelKind::tp1, LevelKind::tp2, LevelKind::tp3};

bool is_long(const TradeState& trade) { return trade.plan.side == Side::long_side; }

// Adds to the position at the quantity-weighted average price: 1 unit at 100 and then 3 at 96 give
// (100 + 288) / 4 = 97. The average is computed before qty grows, since it needs the old quantity.
// The fee is kept in fees and does not shift avg_entry.
void fill_entry(TradeState& trade, std::int64_t t, LevelKind kind, double price, double qty, double fee_rate) {
  const double notional = price * qty;
  trade.avg_entry = (trade.qty * trade.avg_entry + notional) / (trade.qty + qty);
  trade.qty += qty;
  const double fee = fee_rate * notional;
  trade.fees += fee;
  trade.status = TradeStatus::open;
  if (!trade.first_fill_ms) {
    trade.first_fill_ms = t;
  }
  trade.fills.push_back({t, price, qty, fee, 0, kind});
  trade.log.push_back(
      {t, fmt::format("{} filled {:.2f} USDT @ {}", level_log_name(kind), notional, price_token(price))});
}

// Takes at most the open quantity and books the profit before fees; a short from 100 closed at 90
// with 2 units realizes (90 - 100) * 2 * -1 = 20. The average entry stays as it is. Ending the
// trade is left to the caller, even when nothing remains open.
void fill_exit(TradeState& trade, std::int64_t t, LevelKind kind, double price, double qty, double fee_rate) {
  const double q = std::min(qty, trade.qty);
  const double pnl = (price - trade.avg_entry) * q * direction(trade.plan.side);
  trade.realized += pnl;
  const double fee = fee_rate * price * q;
  trade.fees += fee;
  trade.qty -= q;
  trade.fills.push_back({t, price, q, fee, pnl, kind});
  trade.log.push_back(
      {t, fmt::format("{} closed {:.2f} USDT @ {}", level_log_name(kind), price * q, price_token(price))});
  // Other steps test qty against 0 to tell a flat trade, so a rounding rest would keep the
  // position alive.
  if (trade.qty <= trade.planned_qty * dust_share) {
    trade.qty = 0;
  }
}

// Clears the waiting entries so that none can fill later. The status is what makes sim_step stop;
// the quantity is left to the callers.
void close_trade(TradeState& trade, std::int64_t t, std::string_view reason) {
  trade.status = TradeStatus::closed;
  trade.closed_ms = t;
  trade.close_reason = std::string(reason);
  trade.pending.clear();
  trade.log.push_back({t, fmt::format("Trade closed: {}", reason)});
}

// Nearest first: a target the minute does not reach keeps every farther one waiting.
void check_targets(TradeState& trade, const Candle& candle) {
  const auto& tps = trade.plan.tps;
  for (std::size_t i = 0; i < tps.size(); ++i) {
    if (trade.tp_done[i] || trade.qty <= 0) {
      continue;
    }
    if (!(is_long(trade) ? candle.h >= tps[i].price : candle.l <= tps[i].price)) {
      break;
    }
    // The percentages are weighed against the targets still open, not the original position. With
    // 50, 30 and 20 percent and the first done, the second closes 30 / (30 + 20) = 60 percent of
    // what is left. The last open target gets a share of 1 and closes the rest.
    double open_share = tps[i].pct;
    for (std::size_t j = 0; j < tps.size(); ++j) {
      if (j != i && !trade.tp_done[j]) {
        open_share += tps[j].pct;
      }
    }
    fill_exit(trade, candle.open_time, tp_kinds[i], tps[i].price, trade.qty * tps[i].pct / open_share,
              trade.cfg.maker_fee);
    trade.tp_done[i] = true;
    // Only noted here. sim_step moves the stop at the end of the minute, so a stop check later in
    // the same minute still uses the old stop.
    if (i == 0 && trade.plan.be_after_tp1) {
      trade.be_pending = true;
    }
  }
  if (trade.qty <= 0) {
    close_trade(trade, candle.open_time, "all targets hit");
  }
}

// A minute that opens beyond the stop exits at its open.
void check_stop(TradeState& trade, const Candle& candle) {
  const bool hit = is_long(trade) ? trade.stop >= candle.l : candle.h >= trade.stop;
  if (!hit) {
    return;
  }
  // For a long with its stop at 95, a minute opening at 93 exits from 93, not 95; a slippage of
  // 0.0002 then makes it 92.9814.
  const double base = is_long(trade) ? std::min(candle.o, trade.stop) : std::max(candle.o, trade.stop);
  // Changes only the label of the fill; the close reason is "stop loss" for a breakeven exit too.
  const auto kind = std::abs(trade.stop - trade.avg_entry) < same_price ? LevelKind::breakeven : LevelKind::sl;
  fill_exit(trade, candle.open_time, kind, (1 - direction(trade.plan.side) * trade.cfg.slippage) * base, trade.qty,
            trade.cfg.taker_fee);
  close_trade(trade, candle.open_time, "stop loss");
}

// Orders execute at the minute's open, before entries and exits are checked, so a moved stop
// already applies to this minute's range.
void apply_order(TradeState& trade, const QueuedOrder& queued, const Candle& candle) {
  const std::int64_t t = candle.open_time;
  switch (queued.order.kind) {
    case Order::Kind::close:
      // Without a position, a close order ends the trade whatever its fraction, dropping the
      // entries that wait.
      if (trade.qty > 0) {
        fill_exit(trade, t, LevelKind::manual, (1 - direction(trade.plan.side) * trade.cfg.slippage) * candle.o,
                  trade.qty * queued.order.value, trade.cfg.taker_fee);
        if (queued.order.value >= full_close) {
          close_trade(trade, t, "manual close");
        }
      } else {
        close_trade(trade, t, "cancelled before fill");
      }
      break;
    case Order::Kind::move_sl:
      trade.stop = queued.order.value;
      trade.log.push_back({t, "SL moved to " + price_token(trade.stop)});
      break;
    case Order::Kind::cancel_pending:
      trade.pending.clear();
      trade.log.push_back({t, "Unfilled entries cancelled"});
      // With a position open, cancelling just removes the waiting entries and the trade goes on.
      if (trade.qty == 0) {
        close_trade(trade, t, "cancelled before fill");
      }
      break;
  }
}

// The limit entries leave once the plan's minutes have run out; nothing filled and nothing left ends the trade.
void expire_limits(TradeState& trade, std::int64_t t) {
  const auto& minutes = trade.plan.expire_minutes;
  // With 30 minutes, the minute opening 1800000 ms after placement is the first without the
  // limits, as this runs before fill_entries. The saturating arithmetic keeps a huge minute count
  // from overflowing. The none_of test stops the log line from repeating in later minutes.
  if (!minutes || t < types::sat_add(trade.placed_ms, types::sat_mul(*minutes, minute_ms)) ||
      std::ranges::none_of(trade.pending, [](const PendingEntry& entry) { return entry.price.has_value(); })) {
    return;
  }
  std::erase_if(trade.pending, [](const PendingEntry& entry) { return entry.price.has_value(); });
  trade.log.push_back({t, "Unfilled limit entries expired"});
  if (trade.qty == 0 && trade.pending.empty()) {
    close_trade(trade, t, "entry expired");
  }
}

// Whether any entry filled. On the placement minute a limit at or beyond the open executes at once, as a taker.
bool fill_entries(TradeState& trade, const Candle& candle) {
  const double d = direction(trade.plan.side);
  const std::int64_t t = candle.open_time;
  bool filled = false;
  // Entries that stay are moved to the front in their order, and the resize after the loop cuts
  // off the rest.
  std::size_t kept = 0;
  for (std::size_t at = 0; at < trade.pending.size(); ++at) {
    const PendingEntry entry = trade.pending[at];
    if (!entry.price) {
      // A market entry pays slippage against itself: a long buys above the open, a short sells
      // below it.
      fill_entry(trade, t, entry.kind, (1 + d * trade.cfg.slippage) * candle.o, entry.qty, trade.cfg.taker_fee);
      filled = true;
      continue;
    }
    const double limit = *entry.price;
    // A long limit of 101 with an open of 100 gives 1 and a short limit of 99 gives (99 - 100) *
    // -1 = 1, so both fill at 100. After the placement minute a limit that is reached fills at its
    // own price with the maker fee.
    if (t == trade.placed_ms && (limit - candle.o) * d >= 0) {
      fill_entry(trade, t, entry.kind, candle.o, entry.qty, trade.cfg.taker_fee);
      filled = true;
    } else if (is_long(trade) ? candle.l <= limit : candle.h >= limit) {
      fill_entry(trade, t, entry.kind, limit, entry.qty, trade.cfg.maker_fee);
      filled = true;
    } else {
      trade.pending[kept++] = entry;
    }
  }
  trade.pending.resize(kept);
  return filled;
}

void pay_funding(TradeState& trade, const Settlement& settlement, double open) {
  if (trade.qty > 0) {
    // A long pays a positive rate; + 0.0 writes a zero payment as +0.0000.
    const double payment = trade.qty * -direction(trade.plan.side) * open * settlement.rate + 0.0;
    trade.funding += payment;
    trade.log.push_back({settlement.funding_time,
                         fmt::format("Funding {:+.4f} USD (rate {:.4f}%)", payment, 100 * settlement.rate)});
    // Counted so that sim_step can leave funding lines out when it looks for events.
    ++trade.funding_lines;
  }
  // Moves on even without a position, so that a later call does not take up the same settlement
  // again.
  trade.last_funding_ms = settlement.funding_time;
}

// From `from` on, the minutes in which a held position with nothing waiting is only carried: no settlement falls
// due, the stop is not touched and the nearest open target not reached. They move next_ms alone, so they are
// walked here without the whole minute's steps; the first other minute's index is the answer.
std::size_t carry_quiet_minutes(TradeState& trade, std::span<const Candle> candles, std::size_t from,
                                std::int64_t due_ms) {
  // These are the states in which a minute could do more than carry the position: entries to fill
  // or expire, orders to apply, or a breakeven move still to be made.
  if (trade.status != TradeStatus::open || !(trade.qty > 0) || !trade.pending.empty() || !trade.queued.empty() ||
      trade.be_pending) {
    return from;
  }
  const bool long_side = is_long(trade);
  const double stop = trade.stop;
  // With no target left open the infinity is a price no finite candle reaches, so just the stop is
  // watched.
  double target = long_side ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  // The first open target is enough, because check_targets stops at the first one the minute does
  // not reach.
  for (std::size_t i = 0; i < trade.plan.tps.size(); ++i) {
    if (!trade.tp_done[i]) {
      target = trade.plan.tps[i].price;
      break;
    }
  }
  // A settlement at s is due in the minute t when s < t + 60000.
  const std::int64_t last_quiet_open = types::sat_sub(due_ms, minute_ms);
  std::int64_t next_ms = trade.next_ms;
  std::size_t at = from;
  for (; at < candles.size(); ++at) {
    const Candle& candle = candles[at];
    const bool touched =
        long_side ? (stop >= candle.l || candle.h >= target) : (candle.h >= stop || candle.l <= target);
    if (candle.open_time < next_ms || candle.open_time > last_quiet_open || touched) {
      break;
    }
    next_ms = candle.open_time + minute_ms;
  }
  trade.next_ms = next_ms;
  return at;
}

}  // namespace

// Resumes at next_ms, so a call may pass minutes already simulated. With stop_on_event it returns
// the end of the first minute that brought a fill, a log line other than funding, or a new status.
// It returns none when the candles run out, or when the trade is already closed or ends through a
// queued order or expiry.
std::optional<std::int64_t> sim_step(TradeState& trade, std::span<const Candle> candles,
                                     std::span<const Settlement> settlements, bool stop_on_event) {
  // Settlements ascend and last_funding_ms only grows, so one position walks them for the whole call.
  auto settlement = std::ranges::upper_bound(settlements, trade.last_funding_ms, {}, &Settlement::funding_time);
  for (std::size_t at = 0; at < candles.size(); ++at) {
    if (trade.status == TradeStatus::closed) {
      return std::nullopt;
    }
    if (candles[at].open_time < trade.next_ms) {
      continue;
    }
    // Without a further settlement the largest time stands in, so funding does not end the quiet
    // walk.
    const std::int64_t due_ms =
        settlement == settlements.end() ? std::numeric_limits<std::int64_t>::max() : settlement->funding_time;
    // The returned index can be the end of the candles, or a candle before next_ms, so both are
    // tested again before the minute is simulated.
    at = carry_quiet_minutes(trade, candles, at, due_ms);
    if (at == candles.size()) {
      break;
    }
    const Candle& candle = candles[at];
    const std::int64_t t = candle.open_time;
    if (t < trade.next_ms) {
      continue;
    }
    const std::size_t fills_before = trade.fills.size();
    // Taken before funding is paid; subtracting funding_lines here and in the later comparison
    // means a settlement alone does not stop the call.
    const std::size_t lines_before = trade.log.size() - trade.funding_lines;
    const TradeStatus status_before = trade.status;
    const std::int64_t minute_end = types::sat_add(t, minute_ms);

    // Funding comes before orders and fills, so it falls on the quantity held when the minute
    // begins, valued at the open.
    for (; settlement != settlements.end() && settlement->funding_time < minute_end; ++settlement) {
      pay_funding(trade, *settlement, candle.o);
    }
    if (!trade.queued.empty()) {
      // The queue is emptied before anything is applied, so orders behind a close do not come back
      // in a later minute.
      const auto queued = std::move(trade.queued);
      trade.queued.clear();
      for (const auto& order : queued) {
        if (trade.status == TradeStatus::closed) {
          break;  // the orders behind a close are dropped
        }
        apply_order(trade, order, candle);
      }
    }
    if (trade.status != TradeStatus::closed) {
      expire_limits(trade, t);
    }
    if (trade.status == TradeStatus::closed) {
      trade.next_ms = minute_end;
      return std::nullopt;
    }

    const bool entered = fill_entries(trade, candle);
    if (trade.qty > 0) {
      // With the stop first, a minute that filled an entry checks no targets: its high or low may
      // have come before the fill. With targets first they are checked even then, and the stop
      // after them for whatever is still open.
      if (trade.cfg.sl_first) {
        check_stop(trade, candle);
        if (trade.status != TradeStatus::closed && !entered) {
          check_targets(trade, candle);
        }
      } else {
        check_targets(trade, candle);
        if (trade.status != TradeStatus::closed) {
          check_stop(trade, candle);
        }
      }
    }
    // Runs after the exit checks, so the breakeven stop takes effect from the next minute. It uses
    // the average entry as it stands now, including fills from this minute.
    if (trade.be_pending && trade.status != TradeStatus::closed) {
      trade.stop = trade.avg_entry;
      trade.be_pending = false;
      trade.log.push_back({t, "SL moved to breakeven " + price_token(trade.stop)});
    }

    trade.next_ms = minute_end;
    if (stop_on_event && (trade.fills.size() != fills_before ||
                          trade.log.size() - trade.funding_lines != lines_before || trade.status != status_before)) {
      return minute_end;
    }
  }
  return std::nullopt;
}

// Plays the remaining minutes without stopping at events, then forces an end. An open position
// leaves at the last candle's close with slippage and the taker fee; one without quantity is
// closed as never filled. With no candles there is no price or time to close at, so the trade
// stays as it is.
void run_to_horizon(TradeState& trade, std::span<const Candle> candles, std::span<const Settlement> settlements) {
  sim_step(trade, candles, settlements, false);
  if (candles.empty() || trade.status == TradeStatus::closed) {
    return;
  }
  // The end of the last minute, so the closing time lies past the open time of the last candle.
  const std::int64_t end = types::sat_add(candles.back().open_time, minute_ms);
  if (trade.qty > 0) {
    fill_exit(trade, end, LevelKind::horizon,
              (1 - direction(trade.plan.side) * trade.cfg.slippage) * candles.back().c, trade.qty,
              trade.cfg.taker_fee);
    close_trade(trade, end, "horizon reached");
  } else {
    close_trade(trade, end, "never filled");
  }
}

}  // namespace kestrune::bt::sim
