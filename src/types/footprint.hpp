// Footprint bars as the chart receives them: per price row the size traded on each side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::types {

// One price row. Sizes are single precision to keep bars small; written as the double of the float, so 0.1f
// appears as 0.10000000149011612.
struct FootprintCell {
  std::int64_t row = 0;
  float bid = 0;
  float ask = 0;

  boost::json::value to_value() const;  // [row, bid, ask]; a non-finite size is null
};

struct FootprintBar {
  std::int64_t t = 0;  // bar open time (ms)
  std::vector<FootprintCell> cells;
  double delta = 0;
  double vol = 0;
  std::int64_t poc = 0;  // row of the point of control

  boost::json::value to_value() const;
  // The same text as write_json(to_value()), written straight into out.
  void append_json(std::string& out) const;
  // What append_json writes, for the page's typings of the replies that hold bars.
  static constexpr std::string_view script_type =
      "{ cells: [number, number, number][]; delta: number; poc: number; t: number; vol: number; }";
};

}  // namespace kestrune::types
