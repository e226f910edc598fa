// One replay session: the coin, its start and its moving cursor, the blind disguise of its prices and dates, and
// the decision with its trade; plus the labels every session reply shows for a cursor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "bt/sim/plan.hpp"
#include "bt/sim/trade.hpp"
#include "bt/sim/view.hpp"

namespace kestrune::bt {

struct Session {
  std::uint64_t id = 0;
  std::string mode;    // "majors", "shitcoins", or the mode the start was given
  std::string symbol;  // the real exchange symbol, also when blind
  std::string source;  // "binance" or "bitunix"
  std::int64_t onboard_ms = 0;  // the listing: no chart or download reaches before it
  std::int64_t start_ms = 0;    // a whole minute
  std::int64_t cursor_ms = 0;   // only ever moves forward
  bool blind = false;
  double price_scale = 1;         // displayed price = real × scale
  std::int64_t time_offset_s = 0;  // displayed seconds = real ms / 1000 + offset
  bool finished = false;
  std::optional<std::int64_t> plan_cursor_ms;
  std::optional<sim::Tf> decision_tf;
  std::optional<sim::TradeState> trade;
  std::optional<boost::json::value> context;

  sim::Display display() const { return {.price_scale = price_scale, .time_offset_s = time_offset_s}; }
};

// "%Y-%m-%d %H:%M UTC" of `ms`; empty outside the calendar's years.
std::string utc_label(std::int64_t ms);

// A blind session before its decision counts from its start, "T+1d 02:05" or "T-0d 00:01"; any other shows the
// real minute with utc_label.
std::string cursor_label(const Session& session, std::int64_t cursor_ms);

// The reply of every session start, keys in this order.
struct SessionInfo {
  std::uint64_t id = 0;
  std::optional<std::string> symbol;      // none when blind
  bool blind = false;
  std::optional<std::int64_t> base_time_s;  // blind: the disguised start day in Unix seconds
  std::string cursor_label;

  boost::json::value to_value() const;
  bool operator==(const SessionInfo&) const = default;
};

}  // namespace kestrune::bt
