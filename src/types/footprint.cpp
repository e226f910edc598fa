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

void FootprintBar::append_json(std::string& out) const {
  // Members in ascending key order, as write_json lays out the value form.
  out += R"({"cells":[)";
  for (std::size_t index = 0; index < cells.size(); ++index) {
    if (index > 0) {
      out += ',';
    }
    out += '[';
    append_i64(out, cells[index].row);
    out += ',';
    append_f64(out, static_cast<double>(cells[index].bid));
    out += ',';
    append_f64(out, static_cast<double>(cells[index].ask));
    out += ']';
  }
  out += R"(],"delta":)";
  append_f64(out, delta);
  out += R"(,"poc":)";
  append_i64(out, poc);
  out += R"(,"t":)";
  append_i64(out, t);
  out += R"(,"vol":)";
  append_f64(out, vol);
  out += '}';
}

}  // namespace kestrune::types
