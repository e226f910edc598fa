// Numeric trade identifiers for venues whose identifiers are texts.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::types {

// 64-bit FNV-1a of the bytes, shifted right by one so it is never negative. The same text always gives the
// same id; the empty text gives 7347990519673328018.
std::int64_t trade_id_hash(std::string_view bytes);

// Of the string's bytes when the value is a JSON string, of the empty text otherwise.
std::int64_t trade_id_hash(const boost::json::value& id);

// The id of a trade whose venue names it by a text: its hash, or 0 for a trade without one (an empty text,
// or a value that is no text), whose duplicates the hub then tells by content. The hash of the empty text
// would give all such trades one id, and every one after the first would be dropped as a duplicate.
std::int64_t text_trade_id(std::string_view text);
std::int64_t text_trade_id(const boost::json::value& id);

}  // namespace kestrune::types
