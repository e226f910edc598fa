// Cached chart arrays read into points: every point comes from the next element that is a pair of numbers, in
// order, with a time inside the 64-bit range (a cast out of range would stop the run under UBSan) and the
// element's own value; nothing else is read.
#include <boost/json/parse.hpp>

#include "bt/db/rows.hpp"
#include "fuzz/fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::fuzz::check;
  boost::system::error_code error;
  const auto answer = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (error || !answer.is_array()) {
    return 0;
  }
  const auto points = kestrune::bt::db::read_chart_points(answer.get_array());
  std::size_t next = 0;
  for (const auto& element : answer.get_array()) {
    const auto* pair = element.if_array();
    if (pair == nullptr || pair->size() < 2 || !(*pair)[0].is_number() || !(*pair)[1].is_number()) {
      continue;
    }
    check(next < points.size());
    const auto& [time, value] = points[next++];
    const double read = (*pair)[1].to_number<double>();
    check(value == read || (value != value && read != read));
    if (const auto* whole = (*pair)[0].if_int64()) {
      check(time == *whole);
    }
  }
  check(next == points.size());
  return 0;
}
