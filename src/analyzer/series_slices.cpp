/*
 * Cuts time ranges out of sorted lists and picks stored events by their JSON time members, mostly
 * through two helpers, in_range and integer_member. Functions that return spans or pointers look
 * into the caller's data, which must outlive them; the others return copies.
 */
#include "analyzer/series_slices.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <boost/json/parse.hpp>

#include "types/time_units.hpp"

namespace kestrune::analyzer {

namespace json = boost::json;
using types::day_ms;
using types::hour_ms;
using types::minute_ms;

double round_to(double value, int decimals) {
  // The powers the documents use, exact as std::pow gives them, without its cost on every number.
  constexpr std::array<double, 5> powers = {1, 10, 100, 1000, 10000};
  const double scale = decimals >= 0 && decimals < static_cast<int>(powers.size())
                           ? powers[static_cast<std::size_t>(decimals)]
                           : std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

namespace {

// The rows must be in ascending time, or the binary search gives a wrong cut. Times 10, 20 and 30
// cut from 10 to 30 give 10 and 20. The second search starts at the first one's result, so a
// reversed range comes out empty.
template <typename T, typename Time>
std::span<const T> in_range(std::span<const T> rows, Time time, std::int64_t from_ms, std::int64_t to_ms) {
  const auto first = std::partition_point(rows.begin(), rows.end(), [&](const T& r) { return time(r) < from_ms; });
  const auto last = std::partition_point(first, rows.end(), [&](const T& r) { return time(r) < to_ms; });
  return {first, last};
}

// Accepts only a number stored as a signed 64-bit integer: 5 is read, while 5.0 or "5" gives none.
std::optional<std::int64_t> integer_member(const json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* member = object->if_contains(key);
  if (member == nullptr) return std::nullopt;
  if (const auto* i = member->if_int64()) return *i;
  return std::nullopt;
}

}  // namespace

std::span<const Kline> klines_in_range(std::span<const Kline> klines, std::int64_t from_ms, std::int64_t to_ms) {
  return in_range(klines, [](const Kline& k) { return k.open_time; }, from_ms, to_ms);
}

// At 10:30 the candle opened at 9:00 is the last one in, as the 10:00 candle is still open; at
// 11:00 that one is in too.
std::span<const Kline> hours_closed_by(std::span<const Kline> hourly, std::int64_t t_ms) {
  const auto after =
      std::partition_point(hourly.begin(), hourly.end(), [&](const Kline& k) { return k.open_time <= t_ms - hour_ms; });
  return {hourly.begin(), after};
}

std::vector<double> point_values_in_range(std::span<const FuturesDataPoint> points, std::int64_t from_ms,
                                          std::int64_t to_ms) {
  std::vector<double> values;
  for (const auto& p : in_range(points, [](const FuturesDataPoint& p) { return p.ts; }, from_ms, to_ms))
    values.push_back(p.value);
  return values;
}

// Walks the minutes and the candles together in one pass. from_ms must lie on a candle's open
// minute, because a candle counts only when its open time equals the minute.
std::vector<double> minute_cvd_series(std::span<const Kline> klines, std::int64_t from_ms, std::int64_t to_ms) {
  std::vector<double> series;
  if (from_ms >= to_ms) return series;
  const auto rows = klines_in_range(klines, from_ms, to_ms);
  auto row = rows.begin();
  double sum = 0;
  for (std::int64_t m = from_ms; m < to_ms; m += minute_ms) {
    while (row != rows.end() && row->open_time < m) ++row;
    // Taker buys minus taker sells: 70 bought of 100 adds 40, a missing minute repeats 40, and 30
    // bought of 100 brings the sum back to 0.
    if (row != rows.end() && row->open_time == m) sum += 2 * row->taker_buy_quote - row->quote_volume;
    series.push_back(round_to(sum, 2));
    if (m > to_ms - minute_ms) break;  // the next minute would pass the end (and could overflow)
  }
  return series;
}

std::int64_t event_ts(const json::value& event) { return integer_member(event, "ts").value_or(0); }

// An event without an integer "ts" counts as time 0, so it is kept for any positive bound. The
// pointers refer to `events`.
std::vector<const json::value*> events_before(std::span<const json::value> events, std::int64_t bound_ms) {
  std::vector<const json::value*> out;
  for (const auto& e : events)
    if (event_ts(e) < bound_ms) out.push_back(&e);
  return out;
}

// Reads "t", not "ts", and leaves out an event that lacks it instead of taking it as 0.
std::vector<json::value> events_in_time_range(std::span<const json::value> events, std::int64_t from_ms,
                                              std::int64_t to_ms) {
  std::vector<json::value> out;
  for (const auto& e : events)
    if (const auto t = integer_member(e, "t"); t && *t >= from_ms && *t < to_ms) out.push_back(e);
  return out;
}

std::vector<json::value> parse_stored_json(std::span<const std::string> texts) {
  std::vector<json::value> out;
  for (const auto& text : texts) {
    std::error_code ec;
    auto value = json::parse(text, ec);
    if (!ec) out.push_back(std::move(value));
  }
  return out;
}

json::array collect_unlock_context(std::span<const json::value> unlocks, std::string_view symbol, std::int64_t t_ms) {
  json::array out;
  for (const auto& u : unlocks) {
    const auto* object = u.if_object();
    if (object == nullptr) continue;
    const auto* sym = object->if_contains("symbol");
    if (sym == nullptr || !sym->is_string() || sym->get_string() != symbol) continue;
    const auto ts = integer_member(u, "ts");
    // Unsigned, so far-apart times cannot overflow the difference.
    if (!ts || *ts < t_ms || static_cast<std::uint64_t>(*ts) - static_cast<std::uint64_t>(t_ms) > 7 * day_ms) continue;
    json::object entry;
    for (const char* key : {"coin", "insider_pct", "name", "pct_circ", "tokens", "ts", "usd"}) {
      const auto* member = object->if_contains(key);
      // A missing member is written as null, so the entries have the same members whatever the
      // source held.
      entry[key] = member != nullptr ? *member : json::value(nullptr);
    }
    out.emplace_back(std::move(entry));
  }
  return out;
}

// Gives one result per item, in the same order, so the two lists can be matched by index; an item
// without a window holds an empty place.
std::vector<std::optional<TradeWindow>> trade_windows(std::span<const WindowItem> items, std::int64_t oldest_ms) {
  std::vector<std::optional<TradeWindow>> out;
  for (const auto& item : items) {
    // In minutes with oldest at 0: a start at 29 gives none, as its lead-in would begin at -1. A
    // move from 40 to 45 gives 0 to 51, its hour before the start cut off at the oldest time.
    if (item.t - 30 * minute_ms < oldest_ms) {
      out.emplace_back();
      continue;
    }
    const std::int64_t to = item.move ? item.move->end + 6 * minute_ms : item.t;
    out.push_back(TradeWindow{std::max(item.t - hour_ms, oldest_ms), to});
  }
  return out;
}

}  // namespace kestrune::analyzer
