/*
 * Converts an alert between its struct and JSON, as text or as a parsed value. Reading accepts an
 * object with named fields or an array with the fields by position; both go through one function
 * that reads a field by its index, and the first error ends the reading. The key table ties this
 * together: its order fixes the indexes, the array positions and the order in which missing fields
 * are reported. Writing yields the object form, with absent shares as null so that they read back
 * as absent.
 */
#include "onchain/onchain_alert.hpp"

#include <array>
#include <bitset>

#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "types/json_read.hpp"
#include "types/json_write.hpp"
#include "types/record_text.hpp"

namespace kestrune::onchain {
namespace {

using types::assign_read;

// The order must match the cases of read_field and the index constants below. A key too many does
// not compile, but one too few would leave an empty name at the end.
constexpr std::array<std::string_view, Alert::field_count> alert_keys{
    "id",   "ts", "chain",      "symbol",   "amount", "usd",       "pct_mcap", "pct_vol",  "from",
    "to",   "from_label", "to_label", "kind", "from_tier", "to_tier",  "severity", "tx"};
constexpr std::string_view alert_name = "struct Alert";
constexpr std::size_t pct_mcap_index = 6;
constexpr std::size_t pct_vol_index = 7;
constexpr std::size_t from_tier_index = 13;
constexpr std::size_t to_tier_index = 14;
// An array this short already lacks severity, whatever the tiers would default to.
constexpr std::size_t before_tiers = 13;
// Also the index of severity: an array of 15 elements ends just before it.
constexpr std::size_t severity_length = 15;

// null, and a non-finite number written as null, read as absent.
std::expected<std::optional<double>, std::string> read_share(const boost::json::value& value) {
  if (value.is_null()) {
    return std::nullopt;
  }
  // Any other value must be a number; its error is passed on rather than taken as an absent share.
  auto number = types::read_f64(value);
  if (!number) {
    return std::unexpected(std::move(number.error()));
  }
  return std::optional(*number);
}

// Returns the error text, or nothing on success. The case numbers are positions in alert_keys, so
// a field added in the middle shifts those after it here too.
std::optional<std::string> read_field(Alert& alert, std::size_t index, const boost::json::value& value) {
  switch (index) {
    case 0: return assign_read(alert.id, types::read_string(value));
    case 1: return assign_read(alert.ts, types::read_i64(value));
    case 2: return assign_read(alert.chain, types::read_string(value));
    case 3: return assign_read(alert.symbol, types::read_string(value));
    case 4: return assign_read(alert.amount, types::read_f64(value));
    case 5: return assign_read(alert.usd, types::read_f64(value));
    case 6: return assign_read(alert.pct_mcap, read_share(value));
    case 7: return assign_read(alert.pct_vol, read_share(value));
    case 8: return assign_read(alert.from, types::read_string(value));
    case 9: return assign_read(alert.to, types::read_string(value));
    case 10: return assign_read(alert.from_label, types::read_string(value));
    case 11: return assign_read(alert.to_label, types::read_string(value));
    case 12: return assign_read(alert.kind, types::read_string(value));
    case 13: return assign_read(alert.from_tier, types::read_string(value));
    case 14: return assign_read(alert.to_tier, types::read_string(value));
    case 15: return assign_read(alert.severity, types::read_string(value));
    case 16: return assign_read(alert.tx, types::read_string(value));
    default: return std::nullopt;
  }
}

// These four may be left out of an object and then keep the defaults of a fresh Alert. An array
// cannot leave them out, since its fields are known by position only.
bool optional_in_object(std::size_t index) {
  return index == pct_mcap_index || index == pct_vol_index || index == from_tier_index || index == to_tier_index;
}

std::expected<Alert, std::string> read_object(const boost::json::object& object) {
  Alert alert;
  std::bitset<Alert::field_count> seen;
  for (const auto& member : object) {
    const auto index = Alert::field_index(member.key());
    // An unknown key is skipped, so an object with additional members still reads.
    if (index == Alert::field_count) {
      continue;
    }
    if (auto error = read_field(alert, index, member.value())) {
      return std::unexpected(std::move(*error));
    }
    seen.set(index);
  }
  // Runs after all members are read, so a bad value is reported before a missing field; of several
  // missing ones the first in alert_keys order is named.
  for (std::size_t index = 0; index < Alert::field_count; ++index) {
    if (!seen.test(index) && !optional_in_object(index)) {
      return std::unexpected(fmt::format("missing field `{}`", alert_keys[index]));
    }
  }
  return alert;
}

std::expected<Alert, std::string> read_array(const boost::json::array& array) {
  if (array.size() > Alert::field_count) {
    return std::unexpected("trailing characters");
  }
  if (array.size() < Alert::field_count) {
    // The reported length is the position where reading would stop if absent tiers took defaults:
    // 12 elements report 12, while 13, 14 and 15 all report 15, where severity is missing, and 16
    // reports 16, where tx is missing.
    const auto reported = array.size() < before_tiers ? array.size()
                          : array.size() <= severity_length ? severity_length
                                                            : array.size();
    return std::unexpected(fmt::format("invalid length {}, expected {} with {} elements", reported, alert_name,
                                       Alert::field_count));
  }
  Alert alert;
  // The size is exactly field_count here, so each field is assigned once.
  for (std::size_t index = 0; index < array.size(); ++index) {
    if (auto error = read_field(alert, index, array[index])) {
      return std::unexpected(std::move(*error));
    }
  }
  return alert;
}

}  // namespace

// read_object relies on field_count being the answer for a key that is not in the table.
std::size_t Alert::field_index(std::string_view key) { return types::key_index(alert_keys, key); }

std::expected<Alert, std::string> Alert::from_value(const boost::json::value& value) {
  if (const auto* object = value.if_object()) {
    return read_object(*object);
  }
  if (const auto* array = value.if_array()) {
    return read_array(*array);
  }
  return std::unexpected(types::invalid_type(types::found_of(value), alert_name));
}

// Only the parsing is separate; the result goes through from_value, so text and parsed values obey
// the same field rules.
std::expected<Alert, std::string> Alert::read_json(std::string_view text) {
  auto value = types::parse_record_text(text, alert_keys, /*record_depth=*/1, /*long_array_trails=*/true);
  if (!value) {
    return std::unexpected(std::move(value.error()));
  }
  return from_value(*value);
}

// Appends to out and keeps what it already holds. Fields are written in alert_keys order, though
// reading an object does not depend on it.
void Alert::write_json(std::string& out) const {
  types::JsonText json;
  json.begin_object()
      .key("id").str(id)
      .key("ts").i64(ts)
      .key("chain").str(chain)
      .key("symbol").str(symbol)
      .key("amount").f64(amount)
      .key("usd").f64(usd)
      .key("pct_mcap").opt_f64(pct_mcap)
      .key("pct_vol").opt_f64(pct_vol)
      .key("from").str(from)
      .key("to").str(to)
      .key("from_label").str(from_label)
      .key("to_label").str(to_label)
      .key("kind").str(kind)
      .key("from_tier").str(from_tier)
      .key("to_tier").str(to_tier)
      .key("severity").str(severity)
      .key("tx").str(tx)
      .end_object();
  out += json.take();
}

// Holds the same fields as write_json; a field added to one must be added to the other, or the two
// forms drift apart.
boost::json::value Alert::to_value() const {
  const auto share = [](const std::optional<double>& pct) {
    return pct ? types::f64_value(*pct) : boost::json::value(nullptr);
  };
  return boost::json::object{{"id", id},
                             {"ts", ts},
                             {"chain", chain},
                             {"symbol", symbol},
                             {"amount", types::f64_value(amount)},
                             {"usd", types::f64_value(usd)},
                             {"pct_mcap", share(pct_mcap)},
                             {"pct_vol", share(pct_vol)},
                             {"from", from},
                             {"to", to},
                             {"from_label", from_label},
                             {"to_label", to_label},
                             {"kind", kind},
                             {"from_tier", from_tier},
                             {"to_tier", to_tier},
                             {"severity", severity},
                             {"tx", tx}};
}

}  // namespace kestrune::onchain
