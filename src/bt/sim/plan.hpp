// The trade plan the trader places (a side, one or two entries, a stop, up to three targets), the orders an open
// trade takes, and the replay timeframe, with the JSON forms the page sends them in. Readers take an object by
// key (other keys skipped, a key twice refused) or, but for Order's tag, an array of every field in order; they
// never fill a record partly.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "readers/json_cursor.hpp"

namespace kestrune::bt::sim {

enum class Side : std::uint8_t { long_side, short_side };

// +1 for a long, -1 for a short: prices move in the trade's favour along it.
constexpr double direction(Side side) { return side == Side::long_side ? 1.0 : -1.0; }
std::string_view side_name(Side side);  // "long", "short"

struct EntrySpec {
  std::optional<double> price;  // none: at the market price of the cursor
  double pct = 0;               // share of the whole position, in percent
  bool operator==(const EntrySpec&) const = default;
};

struct TpSpec {
  double price = 0;
  double pct = 0;  // share of the position closed here, in percent
  bool operator==(const TpSpec&) const = default;
};

struct Plan {
  Side side = Side::long_side;
  EntrySpec entry1;
  std::optional<EntrySpec> entry2;  // always a limit entry once validated
  double sl = 0;
  std::vector<TpSpec> tps;          // in the trader's order
  bool be_after_tp1 = false;
  std::optional<std::int64_t> expire_minutes;
  std::string tag;
  std::string note;

  // Required: side, entry1, sl (the first missing of these is named); the array form holds all nine.
  static std::expected<Plan, std::string> from_value_ref(const boost::json::value& value);
  // The nine keys in field order, entry2 and expire_minutes null when none.
  std::string to_json() const;

  bool operator==(const Plan&) const = default;
};

// A close of a fraction of the open quantity, a new stop price, or the cancel of the unfilled entries.
struct Order {
  enum class Kind : std::uint8_t { close, move_sl, cancel_pending };
  Kind kind = Kind::cancel_pending;
  double value = 0;  // close: the fraction; move_sl: the price; cancel_pending: unused

  // {"type": "close", "frac": f}, {"type": "move_sl", "price": p}, {"type": "cancel_pending"}, or an array of
  // the tag and then the variant's field.
  static std::expected<Order, std::string> from_value_ref(const boost::json::value& value);

  bool operator==(const Order&) const = default;
};

enum class Tf : std::uint8_t { m1, m5, m15, h1, h4, d1 };

std::string_view tf_name(Tf tf);  // "1m", "5m", "15m", "1h", "4h", "1d"
std::int64_t tf_bar_ms(Tf tf);
// The timeframe argument: exactly one of the six names.
std::expected<Tf, std::string> read_tf(const boost::json::value& value);

// The cursor readers that the stored records nesting these use.
std::optional<std::string> read_side(readers::JsonCursor& in, Side& out);
std::optional<std::string> read_plan(readers::JsonCursor& in, Plan& out);

}  // namespace kestrune::bt::sim
