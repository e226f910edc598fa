// Where in price a time range traded: the volume profile with its point of control and value area, and the
// time-price-opportunity rows (which periods of the range traded through each row).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "aggregate/flow_state.hpp"
#include "types/footprint.hpp"

namespace kestrune::aggregate {

// Rows are (row, sell as bid, buy as ask), the shape of a footprint cell.
struct VolumeProfile {
  std::vector<types::FootprintCell> rows;
  std::int64_t poc = 0;
  std::int64_t vah = 0;
  std::int64_t val = 0;
  double total = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;

  boost::json::value to_value() const;  // {"rows", "poc", "vah", "val", "total", "start", "end"}
};

struct ValueArea {
  std::int64_t poc = 0;
  std::int64_t vah = 0;
  std::int64_t val = 0;
  double total = 0;

  bool operator==(const ValueArea&) const = default;
};

struct TpoRow {
  std::int64_t row = 0;
  std::uint64_t periods = 0;  // bit p: traded through the row in period p of the range

  bool operator==(const TpoRow&) const = default;
  // [row, "periods"]: the periods as decimal text, since bit 63 is beyond what a JSON number keeps exactly.
  boost::json::value to_value() const;
};

// At most this many rows above a minute's lowest row are marked, whatever its spread.
inline constexpr std::int64_t tpo_row_span = 2000;
inline constexpr int tpo_periods = 64;

namespace flow {

// Value area over rows ascending by row: grown from the point of control two rows at a time towards the side
// with more volume until va_pct of the total is covered.
ValueArea value_area(std::span<const types::FootprintCell> rows, double va_pct);

// Profile of the selected sources over the minutes in [from floored to its minute, to).
VolumeProfile volume_profile(const FlowState& state, std::int64_t from, std::int64_t to, std::int64_t group,
                             std::uint32_t mask, double va_pct);

// TPO rows ascending of the minutes in [from, to), period p starting at from + p * period. A period not above 0
// answers bad_bar_request.
std::expected<std::vector<TpoRow>, std::string> tpo_rows(const FlowState& state, std::int64_t from, std::int64_t to,
                                                         std::int64_t group, std::uint32_t mask,
                                                         std::int64_t period);

}  // namespace flow

}  // namespace kestrune::aggregate
