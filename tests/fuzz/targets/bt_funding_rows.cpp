// A Binance funding page read into the trainer's settlements: all or nothing, each settlement from its element
// in order (the time the element's integer, the rate its text read as a decimal), an error only with one of
// the reader's texts.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <boost/json/parse.hpp>

#include "bt/ingest/funding_rows.hpp"
#include "fuzz/fuzz_input.hpp"
#include "readers/lenient_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kestrune::fuzz::check;
  constexpr std::array<std::string_view, 4> errors{"bad fundingTime", "bad rate",
                                                   "cannot parse float from empty string", "invalid float literal"};
  boost::system::error_code error;
  const auto answer = boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (error || !answer.is_array()) {
    return 0;
  }
  const auto& elements = answer.get_array();
  auto page = kestrune::bt::collect_funding_rows(elements);
  if (!page) {
    check(std::ranges::find(errors, page.error()) != errors.end());
    return 0;
  }
  check(page->size() == elements.size());
  for (std::size_t n = 0; n < elements.size(); ++n) {
    const auto& element = elements[n].get_object();
    const auto& time = element.at("fundingTime");
    check((*page)[n].funding_time == (time.is_int64() ? time.get_int64() : static_cast<std::int64_t>(time.get_uint64())));
    const auto rate = kestrune::readers::parse_decimal_f64(element.at("fundingRate").get_string());
    check(rate.has_value());
    check((*page)[n].rate == *rate || (std::isnan((*page)[n].rate) && std::isnan(*rate)));
  }
  return 0;
}
