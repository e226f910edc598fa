#include "types/footprint.hpp"

#include "types/json_write.hpp"

namespace kestrune::types {

boost::json::value FootprintCell::to_value() const {
  return boost::json::array{row, f64_value(static_cast<double>(bid)), f64_value(static_cast<double>(ask))};
}

boost::json::value FootprintBar::to_value() const {
  boost::json::array rows;
  rows.reserve(cells.size());
  for (const auto& cell : cells) {
    rows.push_back(cell.to_value());
  }
  return boost::json::object{
      {"t", t},
      {"cells", std::move(rows)},
      {"delta", f64_value(delta)},
      {"vol", f64_value(vol)},
      {"poc", poc},
  };
}

}  // namespace kestrune::types
