// The trade as the page shows it: every price times the session's price scale, every time on its displayed
// clock and every price token of the log rewritten, so that a blind session never shows a real price or date.
// Money stays in USD, unscaled.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bt/sim/trade.hpp"

namespace kestrune::bt::sim {

// The session's disguise; the identity for a normal session.
struct Display {
  double price_scale = 1;
  std::int64_t time_offset_s = 0;

  double price(double real) const { return real * price_scale; }
  // Whole seconds, the milliseconds cut toward zero, plus the offset.
  std::int64_t time(std::int64_t real_ms) const;
};

struct TpView {
  double price = 0;
  double pct = 0;
  bool hit = false;
};

struct FillView {
  std::int64_t time = 0;
  LevelKind kind = LevelKind::entry1;
  double price = 0;
  double notional = 0;  // real price times quantity
  double fee = 0;
  double pnl = 0;
};

struct LogView {
  std::int64_t time = 0;
  std::string text;
};

struct TradeView {
  TradeStatus status = TradeStatus::pending;
  Side side = Side::long_side;
  std::optional<double> entry1;  // none: a market entry
  std::optional<double> entry2;
  double entry1_pct = 0;
  double entry2_pct = 0;
  double sl = 0;  // the current stop
  double initial_sl = 0;
  std::vector<TpView> tps;
  bool be_after_tp1 = false;
  double pos_notional = 0;
  std::optional<double> avg_entry;  // none while nothing has filled
  double r_usd = 0;
  double realized_r = 0;  // fees and funding counted
  double unrealized_r = 0;
  double fees = 0;
  double funding = 0;
  std::vector<FillView> fills;
  std::vector<LogView> log;
  std::string tag;
  std::string note;
  std::optional<std::string> close_reason;
  std::uint64_t queued_orders = 0;
  std::uint64_t pending_entries = 0;

  // The keys in field order; numbers that are not finite as null.
  std::string to_json() const;
};

// `price` is the real current price that values the open quantity; none values it at 0 R.
TradeView trade_view(const TradeState& trade, std::optional<double> price, const Display& display);

// The stored log: [{"time_ms", "text"}, ...] with the real times and texts.
std::string log_to_json(std::span<const LogLine> log);

}  // namespace kestrune::bt::sim
