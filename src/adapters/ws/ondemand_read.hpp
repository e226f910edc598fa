// The lenient number readers of exchange answers on simdjson's on-demand values, for the stream frames of
// the hot path. They read exactly as readers::json_f64 and readers::json_i64 do on a parsed value.
// Included by .cpp files only: it brings in simdjson.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <simdjson.h>

namespace kestrune::adapters {

// A number as its value; a text parsed whole as a decimal float; anything else 0.
double ondemand_f64(simdjson::ondemand::value& value);
// ondemand_i64 on a value that is not an integer of 64 bits.
std::int64_t ondemand_i64_of_other_kinds(simdjson::ondemand::value& value);

// An integer as is (unsigned saturating), a float truncated with saturation, a text of an optional sign and
// digits within range; anything else 0. The usual kind is read in one call here, where the caller's
// compiler sees it; a failed call leaves the value unread for the long way.
inline std::int64_t ondemand_i64(simdjson::ondemand::value& value) {
  std::int64_t integer = 0;
  return value.get_int64().get(integer) == simdjson::SUCCESS ? integer : ondemand_i64_of_other_kinds(value);
}
// The text, or none when the value is of another kind; it lives until the parser reads its next frame.
std::optional<std::string_view> ondemand_text(simdjson::ondemand::value& value);
// The taker side of a venue that writes it in words: exactly `buy` gives 0, `sell` 1; anything else none.
std::optional<std::uint8_t> ondemand_side(simdjson::ondemand::value& value, std::string_view buy,
                                          std::string_view sell);

}  // namespace kestrune::adapters
