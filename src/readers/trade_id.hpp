// Numeric trade identifiers: a venue's integer id taken only when it is exact, and the hash of a venue's id
// text.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::readers {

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

// A venue's integer trade id when the value states one exactly: a JSON integer from 1 to the signed 64-bit
// maximum, or a text of decimal digits only that is such a number. Anything else (a float, a number past
// the range, a text with a sign or a letter, 0 or below) gives 0, the id of a trade known by its content:
// a saturated value would give every such trade the same id, and all but the first would be dropped.
std::int64_t integer_trade_id(const boost::json::value& id);
std::int64_t integer_trade_id(std::string_view digits);

}  // namespace kestrune::readers
