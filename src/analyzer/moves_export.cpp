/*
 * Renders a run's JSON as text, tolerating absent or mistyped members. The CSV path goes over the
 * moves twice: a first pass gathers the union of their feature names, which fixes the flag
 * columns, and a second writes one line per move. The cell helpers append to one shared string and
 * never write a comma themselves, so an unreadable value still leaves the later cells in place.
 * Position alone ties a value to its heading, so the header list and the order of writes in
 * move_line must change together.
 */
#include "analyzer/moves_export.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "readers/csv_field.hpp"
#include "types/json_write.hpp"

namespace kestrune::analyzer {
namespace {

// move_line writes in this order: four cells for symbol, direction and start, the 14 plain
// numbers, then five cells from footprint to unlocks, which makes 23.
constexpr std::array<std::string_view, 23> fixed_columns{
    "symbol",         "direction",         "start_utc",           "start_ms",        "end_ms",
    "peak_ms",        "pct",               "minutes",             "from_price",      "to_price",
    "oi_change_pct",  "funding_at_start",  "glsr_at_start",       "top_pos_ls_at_start", "taker_ratio_pre",
    "rsi_1h_at_start", "perp_net_pre",     "spot_net_pre",        "footprint",       "footprint_signals_pre",
    "onchain_lookback", "onchain_alerts",  "unlocks_7d_usd"};

// Years 1 to 9999: what "%Y-%m-%d" can write as four digits.
constexpr std::int64_t first_date_ms = -62'135'596'800'000;
constexpr std::int64_t last_date_ms = 253'402'300'799'999;

const boost::json::value* member(const boost::json::object& move, std::string_view key) {
  return move.if_contains(key);
}

// Null when the outer member is absent, is not an object or lacks the inner key. A stored JSON
// null comes back as a real pointer, so callers still check the kind.
const boost::json::value* nested(const boost::json::object& move, std::string_view outer, std::string_view inner) {
  const auto* object = move.if_contains(outer);
  if (!object || !object->is_object()) {
    return nullptr;
  }
  return object->get_object().if_contains(inner);
}

// Only a value held as a signed 64-bit integer counts; a double such as 5.0 gives nothing.
std::optional<std::int64_t> signed_integer(const boost::json::value* value) {
  if (value && value->is_int64()) {
    return value->get_int64();
  }
  return std::nullopt;
}

// Integers pass through double as well, which is exact up to 2^53, far above present-day
// millisecond times.
void number_cell(std::string& out, const boost::json::value* value) {
  if (value && value->is_number()) {
    types::append_decimal(out, value->to_number<double>());
  }
}

// These fields hold fixed words, which csv_field leaves bare; an edited run's comma or line feed stays in its cell.
void text_cell(std::string& out, const boost::json::value* value) {
  if (value && value->is_string()) {
    out += readers::csv_field(value->get_string());
  }
}

// A start outside the range leaves this cell empty, while the start_ms column still shows the raw
// number.
void utc_cell(std::string& out, std::int64_t start_ms) {
  if (start_ms < first_date_ms || start_ms > last_date_ms) {
    return;
  }
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds(start_ms)};
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970: -1 ms falls
  // on 1969-12-31 and prints 23:59.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<minutes>(time - day)};
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02} {:02}:{:02}", static_cast<int>(date.year()),
                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                 clock.minutes().count());
}

// A missing list leaves the cell empty, while an empty list writes 0.
void signals_before_cell(std::string& out, const boost::json::value* signals, std::int64_t start_ms) {
  if (!signals || !signals->is_array()) {
    return;
  }
  std::uint64_t before = 0;
  for (const auto& signal : signals->get_array()) {
    const auto* t = signal.is_object() ? signal.get_object().if_contains("t") : nullptr;
    // Strictly before the start. A signal without an integer "t" is taken as time 0: with a start
    // of 1000, times of 900, 1000 and none count as 2.
    before += signed_integer(t).value_or(0) < start_ms ? 1 : 0;
  }
  fmt::format_to(std::back_inserter(out), "{}", before);
}

// Unlike the signal count, a missing list writes a zero sum here. Entries without a numeric "usd"
// add nothing; 1000.4 and 250.2 sum to 1250.6 and round to 1251.
void unlock_usd_cell(std::string& out, const boost::json::value* unlocks) {
  double sum = 0;
  if (unlocks && unlocks->is_array()) {
    for (const auto& unlock : unlocks->get_array()) {
      const auto* usd = unlock.is_object() ? unlock.get_object().if_contains("usd") : nullptr;
      if (usd && usd->is_number()) {
        sum += usd->to_number<double>();
      }
    }
  }
  types::append_decimal(out, std::round(sum));  // halves away from zero
}

void move_line(std::string& out, const boost::json::object& move, const std::set<std::string>& features) {
  const auto* symbol = member(move, "symbol");
  if (symbol && symbol->is_string()) {
    out += readers::csv_field(symbol->get_string());
  }
  out += ',';
  text_cell(out, member(move, "dir"));
  out += ',';
  // Without an integer start the line shows 1970-01-01 00:00 and 0, and 0 is also the limit for
  // the signal count below.
  const std::int64_t start_ms = signed_integer(member(move, "start")).value_or(0);
  utc_cell(out, start_ms);
  fmt::format_to(std::back_inserter(out), ",{},", start_ms);
  // Same order as the columns from end_ms to spot_net_pre; swapping two entries would put values
  // under the wrong heading without any error.
  const std::array<const boost::json::value*, 14> numbers{
      member(move, "end"),
      member(move, "peak"),
      member(move, "pct"),
      member(move, "minutes"),
      member(move, "from"),
      member(move, "to"),
      nested(move, "at_start", "oi_change_pct"),
      nested(move, "at_start", "funding"),
      nested(move, "at_start", "glsr"),
      nested(move, "at_start", "ttpr"),
      nested(move, "at_start", "taker_pre"),
      nested(move, "at_start", "rsi_1h"),
      nested(move, "cvd", "perp_net_pre"),
      nested(move, "cvd", "spot_net_pre"),
  };
  for (const auto* number : numbers) {
    number_cell(out, number);
    out += ',';
  }
  text_cell(out, nested(move, "footprint", "status"));
  out += ',';
  signals_before_cell(out, nested(move, "footprint", "signals"), start_ms);
  out += ',';
  text_cell(out, nested(move, "onchain", "lookback"));
  out += ',';
  // An empty array writes 0; anything but an array leaves the cell empty.
  if (const auto* alerts = nested(move, "onchain", "alerts"); alerts && alerts->is_array()) {
    fmt::format_to(std::back_inserter(out), "{}", alerts->get_array().size());
  }
  out += ',';
  unlock_usd_cell(out, member(move, "unlocks"));
  const auto* flags = member(move, "features");
  // Each flag brings its own leading comma, since the unlock cell is written without a trailing
  // one. A flag this move lacks stays empty, which keeps "not measured" apart from a measured 0.
  for (const auto& feature : features) {
    out += ',';
    const auto* flag = flags && flags->is_object() ? flags->get_object().if_contains(feature) : nullptr;
    if (flag && flag->is_bool()) {
      out += flag->get_bool() ? '1' : '0';
    }
  }
  out += '\n';
}

}  // namespace

std::string export_moves_csv(const boost::json::value& run) {
  // Stands in when the run has no moves array, so the result is the header line alone. It is a
  // named object because `moves` is a reference that may bind to it.
  const boost::json::array empty;
  const auto* moves_value = run.is_object() ? run.get_object().if_contains("moves") : nullptr;
  const auto& moves = moves_value && moves_value->is_array() ? moves_value->get_array() : empty;
  std::set<std::string> features;  // std::string orders by bytes
  // The header needs every name before the first line is written, as different moves may carry
  // different flags.
  for (const auto& move : moves) {
    const auto* flags = move.is_object() ? move.get_object().if_contains("features") : nullptr;
    if (flags && flags->is_object()) {
      for (const auto& flag : flags->get_object()) {
        features.emplace(flag.key());
      }
    }
  }
  std::string out;
  for (std::size_t index = 0; index < fixed_columns.size(); ++index) {
    out += index == 0 ? "" : ",";
    out += fixed_columns[index];
  }
  for (const auto& feature : features) {
    out += ',';
    out += readers::csv_field(feature);
  }
  out += '\n';
  const boost::json::object no_members;
  // An element that is not an object still gets a line, built from no members, so lines and array
  // elements stay one to one.
  for (const auto& move : moves) {
    move_line(out, move.is_object() ? move.get_object() : no_members, features);
  }
  return out;
}

std::string export_run(const boost::json::value& run, std::string_view format) {
  return format == "csv" ? export_moves_csv(run) : types::write_json_pretty(run);
}

std::string_view export_extension(std::string_view format) { return format == "csv" ? "csv" : "json"; }

}  // namespace kestrune::analyzer
