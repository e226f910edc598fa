#include "types/cvd_series.hpp"

#include "types/json_write.hpp"

namespace kestrune::types {
namespace {

using SeriesMap = std::map<std::string, std::vector<double>>;

void write_series(JsonText& out, const SeriesMap& series) {
  out.begin_object();
  for (const auto& [key, values] : series) {
    out.key(key).begin_array();
    for (double value : values) {
      out.f64(value);
    }
    out.end_array();
  }
  out.end_object();
}

boost::json::object series_value(const SeriesMap& series) {
  boost::json::object out;
  for (const auto& [key, values] : series) {
    boost::json::array numbers;
    numbers.reserve(values.size());
    for (double value : values) {
      numbers.push_back(f64_value(value));
    }
    out[key] = std::move(numbers);
  }
  return out;
}

}  // namespace

std::string CvdSeries::to_json() const {
  JsonText out;
  out.begin_object().key("t").begin_array();
  for (auto time : t) {
    out.i64(time);
  }
  out.end_array();
  out.key("cvd");
  write_series(out, cvd);
  out.key("delta");
  write_series(out, delta);
  out.key("buffer_start").i64(buffer_start).end_object();
  return out.take();
}

boost::json::value CvdSeries::to_value() const {
  return boost::json::object{
      {"t", boost::json::array(t.begin(), t.end())},
      {"cvd", series_value(cvd)},
      {"delta", series_value(delta)},
      {"buffer_start", buffer_start},
  };
}

}  // namespace kestrune::types
