// The trainer's market record as a session's context and the recorder's snapshots keep it, picked by the first
// byte: its text in the object or array form (what reads from text reads the same from the parsed value, and
// writes an object that reads back to itself) or a snapshot array (what reads keeps only the measured values and
// writes a snapshot that reads back to itself). Numbers beyond the double range read as infinities, which are
// written as null and so come back absent.
#include <cmath>
#include <type_traits>

#include <boost/json/parse.hpp>

#include "bt/data.hpp"
#include "fuzz/fuzz_input.hpp"

namespace {

using kestrune::bt::Data;
using kestrune::fuzz::check;

// The record as it comes back from a writer: numbers that are not finite absent, and past `kept` every field.
Data as_written(Data data, std::size_t kept) {
  for (std::size_t index = 0; index < kestrune::bt::data_field_count; ++index) {
    std::visit(
        [&](auto pointer) {
          auto& field = data.*pointer;
          if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(field)>::value_type, double>) {
            if (field && !std::isfinite(*field)) {
              field.reset();
            }
          }
          if (index >= kept) {
            field.reset();
          }
        },
        kestrune::bt::data_fields[index].member);
  }
  return data;
}

void record_text(std::string_view text) {
  const auto read = Data::from_text(text);
  if (!read) {
    return;
  }
  boost::system::error_code error;
  const auto parsed = boost::json::parse(text, error);
  check(!error && Data::from_value(parsed) == read);
  const auto written = as_written(*read, kestrune::bt::data_field_count);
  check(Data::from_value(read->serialize()) == written);
  check(kestrune::bt::data_from_snapshot_array(kestrune::bt::snapshot_array(*read)) ==
        as_written(*read, kestrune::bt::snapshot_field_count));
}

void snapshot(std::string_view text) {
  boost::system::error_code error;
  const auto parsed = boost::json::parse(text, error);
  if (error || !parsed.is_array()) {
    return;
  }
  const auto read = kestrune::bt::data_from_snapshot_array(parsed.get_array());
  if (!read) {
    return;
  }
  check(as_written(*read, kestrune::bt::snapshot_field_count) == as_written(*read, kestrune::bt::data_field_count));
  check(kestrune::bt::data_from_snapshot_array(kestrune::bt::snapshot_array(*read)) ==
        as_written(*read, kestrune::bt::snapshot_field_count));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = kestrune::fuzz::choose(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  if (input.index == 0) {
    record_text(input.rest);
  } else {
    snapshot(input.rest);
  }
  return 0;
}
