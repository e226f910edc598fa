/*
 * Reads the page's JSON into plans, orders and timeframes and writes plans back as text. Plans go
 * through a JsonCursor, whose record reader hands over the position of a key and lets a callback
 * fill the matching field, so the key tables and the switch cases must agree. Orders and
 * timeframes come from already parsed Boost.JSON values instead. Enumerations are stored as names
 * whose table position is the enumerator's number. Failures travel back as strings, and the first
 * one ends the reading.
 */
#include "bt/sim/plan.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "bt/sim/record_forms.hpp"
#include "types/json_read.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt::sim {
namespace {

using readers::JsonCursor;
using types::assign_read;

// These name tables are indexed by casting the enumerator and read back by casting the position,
// so their order has to follow the enums: position 1 here is Side::short_side. Reordering one
// without the other would compile and swap meanings silently.
constexpr std::array<std::string_view, 2> side_names{"long", "short"};
constexpr std::array<std::string_view, 6> tf_names{"1m", "5m", "15m", "1h", "4h", "1d"};
// Parallel to tf_names, in milliseconds: index 3 is "1h" and 3600000.
constexpr std::array<std::int64_t, 6> tf_lengths{60000, 300000, 900000, 3600000, 14400000, 86400000};
constexpr std::array<std::string_view, 3> order_names{"close", "move_sl", "cancel_pending"};

// Shared by entries and targets. An entry may leave out its price and then fills at the market,
// whereas a target needs both values.
constexpr std::array<std::string_view, 2> level_keys{"price", "pct"};
constexpr std::array<bool, 2> entry_required{false, true};
constexpr std::array<bool, 2> tp_required{true, true};
// A key's position here is the case number in read_plan and the index into plan_required; the
// three have to change together.
constexpr std::array<std::string_view, 9> plan_keys{
    "side", "entry1", "entry2", "sl", "tps", "be_after_tp1", "expire_minutes", "tag", "note"};
constexpr std::array<bool, 9> plan_required{true, true, false, true, false, false, false, false, false};

Failure read_entry(JsonCursor& in, EntrySpec& out) {
  // As an array an entry needs both elements, so [null, 50] is a market entry of 50 percent while
  // [50] is refused.
  return read_whole_record(in, "struct EntrySpec", level_keys, entry_required, [&](std::size_t index) -> Failure {
    return index == 0 ? read_nullable(in, out.price) : assign_read(out.pct, in.f64());
  });
}

Failure read_tp(JsonCursor& in, TpSpec& out) {
  return read_whole_record(in, "struct TpSpec", level_keys, tp_required, [&](std::size_t index) -> Failure {
    return assign_read(index == 0 ? out.price : out.pct, in.f64());
  });
}

// The variant's one field ("frac" or "price"), required; other keys beside the tag are skipped.
std::expected<double, std::string> order_field(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (value == nullptr) {
    return std::unexpected(fmt::format("missing field `{}`", key));
  }
  return types::read_f64(*value);
}

// The tag is looked up before the variant's field, so the two keys may come in either order.
std::expected<Order, std::string> order_from_object(const boost::json::object& object) {
  const auto* tag = object.if_contains("type");
  if (tag == nullptr) {
    return std::unexpected("missing field `type`");
  }
  auto kind = read_enum_as<Order::Kind>(*tag, order_names);
  if (!kind) {
    return std::unexpected(std::move(kind.error()));
  }
  Order order{.kind = *kind};
  // This variant has no field to look for, so value keeps its default 0.
  if (order.kind == Order::Kind::cancel_pending) {
    return order;
  }
  auto value = order_field(object, order.kind == Order::Kind::close ? "frac" : "price");
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  order.value = *value;
  return order;
}

std::expected<Order, std::string> order_from_array(const boost::json::array& array) {
  if (array.empty()) {
    return std::unexpected("invalid length 0, expected internally tagged enum Order");
  }
  auto kind = read_enum_as<Order::Kind>(array[0], order_names);
  if (!kind) {
    return std::unexpected(std::move(kind.error()));
  }
  Order order{.kind = *kind};
  // Elements allowed after the tag. ["cancel_pending", 1] has two elements against a limit of one
  // and is refused, and so is ["close", 0.5, 1] with three against two.
  const std::size_t fields = order.kind == Order::Kind::cancel_pending ? 0 : 1;
  if (array.size() > fields + 1) {
    return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", array.size()));
  }
  if (fields == 0) {
    return order;
  }
  // Reached with the tag alone, as in ["close"]; the empty array has already been refused above.
  if (array.size() < 2) {
    return std::unexpected(fmt::format("invalid length 1, expected struct variant Order::{} with 1 element",
                                       order_names[static_cast<std::size_t>(order.kind)]));
  }
  auto value = types::read_f64(array[1]);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  order.value = *value;
  return order;
}

// Both keys are written even without a price, which becomes null and reads back as a market entry.
void write_entry(types::JsonText& json, const EntrySpec& entry) {
  json.begin_object().key("price").opt_f64(entry.price).key("pct").f64(entry.pct).end_object();
}

}  // namespace

std::string_view side_name(Side side) { return side_names[static_cast<std::size_t>(side)]; }

// Accepts a plain name such as "short" or the map {"short": null}; peeking at the next character
// picks the form without consuming it.
Failure read_side(JsonCursor& in, Side& out) {
  auto first = in.peek();
  if (!first) {
    return std::move(first.error());
  }
  std::size_t index = 0;
  if (*first != '{') {
    auto error = read_enum(in, side_names, index);
    out = static_cast<Side>(index);
    return error;
  }
  // The map form of a side names it as its one key, with null beside it.
  bool named = false;
  auto error = in.map([&](std::string key) -> Failure {
    // Checked before the name is looked up, so a second key gives the length error whatever it is
    // called.
    if (named) {
      return in.fail("invalid length 2, expected a map with a single key");
    }
    named = true;
    auto found = enum_index(key, side_names);
    if (!found) {
      return in.fail(found.error());
    }
    index = *found;
    // The key alone carries the side, so a value other than null beside it is an error.
    return in.take_null() ? Failure{} : in.fail(fmt::format("invalid type: expected null beside `{}`", key));
  });
  if (error) {
    return error;
  }
  // An empty map never runs the callback, so without this check {} would pass as a long.
  if (!named) {
    return in.fail("invalid length 0, expected a map with a single key");
  }
  out = static_cast<Side>(index);
  return std::nullopt;
}

// The index is a position in plan_keys. Fields whose keys are absent are not visited and keep what
// `out` held, which is why callers should pass a fresh Plan.
Failure read_plan(JsonCursor& in, Plan& out) {
  return read_whole_record(in, "struct Plan", plan_keys, plan_required, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return read_side(in, out.side);
      case 1: return read_entry(in, out.entry1);
      case 2:
        // A null means no second entry. Otherwise a default entry is created in place and
        // read_entry fills it, so the optional is engaged before its content has been read.
        if (in.take_null()) {
          out.entry2.reset();
          return std::nullopt;
        }
        return read_entry(in, out.entry2.emplace());
      case 3: return assign_read(out.sl, in.f64());
      case 4:
        // Emptied first so that targets already in `out` do not mix with the ones read. Each list
        // element then gets a default TpSpec that read_tp fills.
        out.tps.clear();
        return in.list([&] { return read_tp(in, out.tps.emplace_back()); });
      case 5: return assign_read(out.be_after_tp1, in.boolean());
      case 6: return read_nullable(in, out.expire_minutes);
      case 7: return assign_read(out.tag, in.text());
      default: return assign_read(out.note, in.text());
    }
  });
}

std::expected<Plan, std::string> Plan::from_value_ref(const boost::json::value& value) {
  return readers::read_value<Plan>(value, read_plan);
}

// Keys are written in the order of plan_keys, and missing optionals as null, a form that read_plan
// takes back as none.
std::string Plan::to_json() const {
  types::JsonText json;
  json.begin_object().key("side").str(side_name(side)).key("entry1");
  write_entry(json, entry1);
  json.key("entry2");
  if (entry2) {
    write_entry(json, *entry2);
  } else {
    json.null();
  }
  json.key("sl").f64(sl).key("tps").begin_array();
  for (const auto& tp : tps) {
    json.begin_object().key("price").f64(tp.price).key("pct").f64(tp.pct).end_object();
  }
  json.end_array().key("be_after_tp1").boolean(be_after_tp1).key("expire_minutes").opt_i64(expire_minutes);
  json.key("tag").str(tag).key("note").str(note).end_object();
  return json.take();
}

std::expected<Order, std::string> Order::from_value_ref(const boost::json::value& value) {
  if (const auto* object = value.if_object()) {
    return order_from_object(*object);
  }
  if (const auto* array = value.if_array()) {
    return order_from_array(*array);
  }
  return std::unexpected(types::invalid_type(types::found_of(value), "internally tagged enum Order"));
}

std::string_view tf_name(Tf tf) { return tf_names[static_cast<std::size_t>(tf)]; }

std::int64_t tf_bar_ms(Tf tf) { return tf_lengths[static_cast<std::size_t>(tf)]; }

std::expected<Tf, std::string> read_tf(const boost::json::value& value) {
  return read_enum_as<Tf>(value, tf_names);
}

}  // namespace kestrune::bt::sim
