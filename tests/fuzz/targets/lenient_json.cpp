// The lenient readers of exchange numbers and sides, on every value of a JSON document from outside and on
// the raw text itself; a decimal text that from_chars reads whole reads to the same bits.
#include <bit>
#include <charconv>
#include <cstdint>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "fuzz/fuzz_input.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::fuzz {
namespace {

void read_all(const boost::json::value& value, int depth) {
  (void)readers::json_f64(value);
  (void)readers::json_i64(value);
  (void)readers::json_time_from_f64(value);
  (void)readers::buy_sell_side(value);
  if (depth > 64) {
    return;
  }
  if (const auto* object = value.if_object()) {
    for (const auto& member : *object) {
      (void)readers::json_f64(value, member.key());
      (void)readers::json_i64(value, member.key());
      (void)readers::json_time_from_f64(value, member.key());
      (void)readers::buy_sell_side(value, member.key());
      read_all(member.value(), depth + 1);
    }
  } else if (const auto* array = value.if_array()) {
    for (const auto& element : *array) {
      read_all(element, depth + 1);
    }
  }
}

}  // namespace
}  // namespace kestrune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kestrune::readers::parse_decimal_i64(text);
  const auto decimal = kestrune::readers::parse_decimal_f64(text);
  double want = 0;
  const auto [end, read_error] = std::from_chars(text.data(), text.data() + text.size(), want);
  if (read_error == std::errc{} && end == text.data() + text.size() &&
      (!decimal || std::bit_cast<std::uint64_t>(*decimal) != std::bit_cast<std::uint64_t>(want))) {
    __builtin_trap();
  }
  boost::system::error_code error;
  const auto value = boost::json::parse(text, error);
  if (!error) {
    kestrune::fuzz::read_all(value, 0);
  }
  return 0;
}
