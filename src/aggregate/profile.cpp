#include "aggregate/profile.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "aggregate/bars.hpp"
#include "types/json_write.hpp"
#include "types/price_rows.hpp"

namespace kestrune::aggregate {

boost::json::value VolumeProfile::to_value() const {
  boost::json::array json_rows;
  json_rows.reserve(rows.size());
  for (const auto& row : rows) {
    json_rows.push_back(row.to_value());
  }
  return boost::json::object{{"rows", std::move(json_rows)}, {"poc", poc},   {"vah", vah},
                             {"val", val}, {"total", types::f64_value(total)}, {"start", start},
                             {"end", end}};
}

boost::json::value TpoRow::to_value() const { return boost::json::array{row, std::to_string(periods)}; }

namespace flow {

ValueArea value_area(std::span<const types::FootprintCell> rows, double va_pct) {
  ValueArea area;
  const std::size_t count = rows.size();
  if (count == 0) {
    return area;
  }
  std::vector<double> volume(count);
  std::size_t poc = 0;
  for (std::size_t index = 0; index < count; ++index) {
    volume[index] = static_cast<double>(rows[index].bid + rows[index].ask);
    area.total += volume[index];
    if (volume[index] > volume[poc]) {
      poc = index;
    }
  }
  std::size_t lo = poc;
  std::size_t hi = poc;
  double covered = volume[poc];
  const double target = va_pct * area.total;
  while (target > covered) {
    if (lo == 0 && hi + 1 >= count) {
      break;
    }
    double up = 0;
    for (std::size_t index = hi + 1; index < std::min(hi + 3, count); ++index) {
      up += volume[index];
    }
    double down = 0;
    for (std::size_t step = 1; step <= 2 && step <= lo; ++step) {
      down += volume[lo - step];
    }
    if (hi + 1 < count && (lo == 0 || up >= down)) {
      hi = std::min(hi + 2, count - 1);
      covered += up;
    } else {
      lo = lo >= 2 ? lo - 2 : 0;
      covered += down;
    }
  }
  area.poc = rows[poc].row;
  area.vah = rows[hi].row;
  area.val = rows[lo].row;
  return area;
}

VolumeProfile volume_profile(const FlowState& state, std::int64_t from, std::int64_t to, std::int64_t group,
                             std::uint32_t mask, double va_pct) {
  VolumeProfile profile{.start = from, .end = to};
  const auto [first, last] = minutes_in(state, minute_floor(from), to);
  profile.rows = RowGatherer().gather(first, last, group, mask);
  const ValueArea area = value_area(profile.rows, va_pct);
  profile.poc = area.poc;
  profile.vah = area.vah;
  profile.val = area.val;
  profile.total = area.total;
  return profile;
}

std::expected<std::vector<TpoRow>, std::string> tpo_rows(const FlowState& state, std::int64_t from, std::int64_t to,
                                                         std::int64_t group, std::uint32_t mask,
                                                         std::int64_t period) {
  if (period <= 0) {
    return std::unexpected(std::string(bad_bar_request));
  }
  std::map<std::int64_t, std::uint64_t> marked;
  const auto [first, last] = minutes_in(state, from, to);
  for (auto minute = first; minute != last; ++minute) {
    // Minutes start at or after from, so the unsigned difference is exact even across the whole time line.
    const std::uint64_t elapsed = static_cast<std::uint64_t>(minute->first) - static_cast<std::uint64_t>(from);
    const std::uint64_t index = elapsed / static_cast<std::uint64_t>(period);
    if (index >= tpo_periods) {
      continue;
    }
    std::int64_t lo = std::numeric_limits<std::int64_t>::max();
    std::int64_t hi = std::numeric_limits<std::int64_t>::min();
    minute->second.cells.for_each([&](std::uint64_t key, const CellVolume&) {
      if (types::mask_selects(mask, cell_source(key))) {
        const std::int64_t row = types::grouped_row(cell_row(key), group);
        lo = std::min(lo, row);
        hi = std::max(hi, row);
      }
    });
    if (lo > hi) {
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    for (std::int64_t row = lo; row <= std::min(hi, lo + tpo_row_span); ++row) {
      marked[row] |= bit;
    }
  }
  std::vector<TpoRow> rows;
  rows.reserve(marked.size());
  for (const auto& [row, periods] : marked) {
    rows.push_back({row, periods});
  }
  return rows;
}

}  // namespace flow

}  // namespace kestrune::aggregate
