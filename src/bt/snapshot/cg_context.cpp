/*
 * Turns a coin's cached market entry and chart into one CgContext. The loader goes from the base
 * symbol to the coin id and from the id to the two cached answers, then hands each answer to a
 * reader that fills its own fields of the shared context. The chart reader ignores points after
 * the cursor, while the market reader copies its values without looking at the cursor. Absent or
 * wrongly typed JSON leaves fields, or the whole context, empty; a failed cache read is passed on
 * as an error.
 */
#include "bt/snapshot/cg_context.hpp"

#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "bt/db/settings.hpp"
#include "types/checked_math.hpp"
#include "types/unicode_case.hpp"
#include "types/utc_time_text.hpp"

namespace kestrune::bt {
namespace {

// A market-cap point stands for the cursor for at most three days.
constexpr std::int64_t mcap_point_max_age_ms = 259'200'000;

struct ChartPoint {
  std::int64_t time = 0;
  double value = 0;
};

std::optional<double> number_at(const boost::json::object& entry, std::string_view key) {
  const auto* value = entry.if_contains(key);
  if (!value || !value->is_number()) {
    return std::nullopt;
  }
  return value->to_number<double>();
}

// [time, value] pairs; an element that is not an array opening with two numbers is skipped.
std::vector<ChartPoint> chart_points(const boost::json::object& chart, std::string_view key) {
  std::vector<ChartPoint> points;
  const auto* series = chart.if_contains(key);
  if (!series || !series->is_array()) {
    return points;
  }
  for (const auto& element : series->get_array()) {
    const auto* pair = element.if_array();
    if (!pair || pair->size() < 2 || !(*pair)[0].is_number() || !(*pair)[1].is_number()) {
      continue;
    }
    // The time arrives as a double, so one outside the 64-bit range ends at the range's limit
    // instead of overflowing the cast.
    points.push_back({.time = types::saturating_cast<std::int64_t>((*pair)[0].to_number<double>()),
                      .value = (*pair)[1].to_number<double>()});
  }
  return points;
}

void read_market_entry(const boost::json::object& entry, CgContext& cg) {
  cg.current_price = number_at(entry, "current_price");
  cg.fdv = number_at(entry, "fully_diluted_valuation");
  cg.total_supply = number_at(entry, "total_supply");
  cg.max_supply = number_at(entry, "max_supply");
  cg.ath = number_at(entry, "ath");
  if (const auto* date = entry.if_contains("ath_date"); date && date->is_string()) {
    cg.ath_date = types::parse_utc_ms(date->get_string());
  }
}

void read_chart(const boost::json::object& chart, std::int64_t cursor, CgContext& cg) {
  const auto prices = chart_points(chart, "prices");
  for (const auto& point : prices) {
    // The negated test lets the first point at or before the cursor set the maximum while it is
    // still empty.
    if (point.time <= cursor && !(cg.max_price && *cg.max_price >= point.value)) {
      cg.max_price = point.value;
    }
  }
  const ChartPoint* latest = nullptr;
  const auto caps = chart_points(chart, "market_caps");
  for (const auto& point : caps) {
    // The points need not be sorted; of two with the same time the later element wins. The pointer
    // stays valid because caps lives until the function returns.
    if (point.time <= cursor && (!latest || point.time >= latest->time)) {
      latest = &point;
    }
  }
  // The limit itself still counts: a cap exactly 259,200,000 ms old is used, one a millisecond
  // older is not. The subtraction saturates because a point's time may sit at the integer limit.
  if (!latest || latest->value <= 0 || types::sat_sub(cursor, latest->time) > mcap_point_max_age_ms) {
    return;
  }
  // Cap and price must share the exact timestamp, so that they describe one moment. The first
  // price with that time decides, and if it is not positive no point is set.
  for (const auto& price : prices) {
    if (price.time == latest->time) {
      if (price.value > 0) {
        cg.mcap_point = McapPoint{.time = latest->time, .market_cap = latest->value, .price = price.value};
      }
      return;
    }
  }
}

}  // namespace

std::expected<std::optional<CgContext>, std::string> load_cg_market_context(db::Connection& conn,
                                                                            std::string_view base,
                                                                            std::int64_t cursor) {
  auto id_row = db::cg_cache_get(conn, "cg:id:" + types::unicode_upper(base));
  if (!id_row) {
    return std::unexpected(id_row.error());
  }
  const auto* id_entry = *id_row ? (*id_row)->value.if_object() : nullptr;
  const auto* id = id_entry ? id_entry->if_contains("id") : nullptr;
  if (!id || !id->is_string()) {
    return std::nullopt;
  }
  const std::string coin(id->get_string());
  auto market = db::cg_cache_get(conn, "cg:markets:" + coin);
  if (!market) {
    return std::unexpected(market.error());
  }
  auto chart = db::cg_cache_get(conn, "cg:chart:" + coin);
  if (!chart) {
    return std::unexpected(chart.error());
  }
  // One of the two answers is enough; the fields of the other then stay empty.
  if (!*market && !*chart) {
    return std::nullopt;
  }
  CgContext cg;
  if (*market && (*market)->value.is_object()) {
    read_market_entry((*market)->value.get_object(), cg);
  }
  if (*chart && (*chart)->value.is_object()) {
    read_chart((*chart)->value.get_object(), cursor, cg);
  }
  return cg;
}

}  // namespace kestrune::bt
