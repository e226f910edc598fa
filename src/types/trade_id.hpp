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

}  // namespace kestrune::types
