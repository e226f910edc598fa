/*
 * Reads and writes the stored form of a no-trade result, with its long and short basic trades
 * nested inside. Reading goes through tables of key names: read_whole_record receives them with a
 * callback that reads the field for a given index. Writing spells the same keys out by hand in the
 * same order, so the tables, the callbacks and the writers have to be changed together.
 */
#include "bt/sim/no_trade_records.hpp"

#include <array>
#include <limits>

#include "bt/sim/record_forms.hpp"
#include "types/json_read.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt::sim {
namespace {

using readers::JsonCursor;
using types::assign_read;

// A key's position here is the index the switch in read_basic_trade acts on, and basic_required
// runs parallel to it. Inserting a key in the middle shifts the cases after it.
constexpr std::array<std::string_view, 6> basic_keys{"side",  "r",     "outcome", "minutes_to_resolution",
                                                     "mfe_r", "mae_r"};
// The three keys not required are the ones whose fields may hold no value: minutes_to_resolution,
// mfe_r and mae_r.
constexpr std::array<bool, 6> basic_required{true, true, true, false, false, false};
// The JSON names "long" and "short" differ from the members long_trade and short_trade, since both
// words are C++ keywords.
constexpr std::array<std::string_view, 5> result_keys{"atr", "long", "short", "best_r", "missed"};
constexpr std::array<bool, 5> result_required{true, true, true, true, true};

// Written null when it was no number, so null reads back as NaN.
Failure read_number(JsonCursor& in, double& out) {
  // The null has to be tried before the number is read. An empty Failure means success, so a null
  // here is an accepted value and not an error.
  if (in.take_null()) {
    out = std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
  }
  return assign_read(out, in.f64());
}

Failure read_result(JsonCursor& in, NoTradeResult& out) {
  return read_whole_record(in, "struct NoTradeResult", result_keys, result_required,
                           [&](std::size_t index) -> Failure {
                             switch (index) {
                               case 0: return read_number(in, out.atr);
                               case 1: return read_basic_trade(in, out.long_trade);
                               case 2: return read_basic_trade(in, out.short_trade);
                               case 3: return read_number(in, out.best_r);
                               // The default case stands for index 4, "missed", the last of the
                               // five keys.
                               default: return assign_read(out.missed, in.boolean());
                             }
                           });
}

// Writes all six keys even when an optional field is empty, so the stored object has the same
// shape for an open and a resolved trade.
void write_basic(types::JsonText& json, const BasicTrade& trade) {
  json.begin_object()
      .key("side").str(side_name(trade.side))
      .key("r").f64(trade.r)
      .key("outcome").str(trade.outcome)
      .key("minutes_to_resolution").opt_i64(trade.minutes_to_resolution)
      .key("mfe_r").opt_f64(trade.mfe_r)
      .key("mae_r").opt_f64(trade.mae_r)
      .end_object();
}

}  // namespace

// r goes through read_number, where null becomes NaN, while the last three fields go through
// read_nullable, as their types can hold "no value" themselves.
Failure read_basic_trade(JsonCursor& in, BasicTrade& out) {
  return read_whole_record(in, "struct BasicTrade", basic_keys, basic_required, [&](std::size_t index) -> Failure {
    switch (index) {
      case 0: return read_side(in, out.side);
      case 1: return read_number(in, out.r);
      case 2: return assign_read(out.outcome, in.text());
      case 3: return read_nullable(in, out.minutes_to_resolution);
      case 4: return read_nullable(in, out.mfe_r);
      default: return read_nullable(in, out.mae_r);
    }
  });
}

// This and read_json share read_result, so a parsed value and a text are matched against the same
// keys and required flags.
std::expected<NoTradeResult, std::string> NoTradeResult::from_value_ref(const boost::json::value& value) {
  return readers::read_value<NoTradeResult>(value, read_result);
}

std::expected<NoTradeResult, std::string> NoTradeResult::read_json(std::string_view text) {
  return readers::read_document<NoTradeResult>(text, read_result);
}

// The keys follow the order of result_keys, and the two nested objects come from write_basic, the
// counterpart of read_basic_trade.
std::string NoTradeResult::to_json() const {
  types::JsonText json;
  json.begin_object().key("atr").f64(atr).key("long");
  write_basic(json, long_trade);
  json.key("short");
  write_basic(json, short_trade);
  json.key("best_r").f64(best_r).key("missed").boolean(missed).end_object();
  return json.take();
}

}  // namespace kestrune::bt::sim
