/*
 * Maps a venue's trade id to a non-negative 64-bit number, either by hashing its text or by
 * reading it as an exact integer. The JSON overloads unwrap the value and hand its text to the
 * string_view overloads. In text_trade_id and integer_trade_id, 0 stands for a trade without a
 * usable id.
 */
#include "readers/trade_id.hpp"

#include <limits>

#include "readers/lenient_json.hpp"

namespace kestrune::readers {
namespace {

constexpr std::uint64_t fnv_offset_basis = 14695981039346656037ULL;
constexpr std::uint64_t fnv_prime = 1099511628211ULL;

}  // namespace

std::int64_t trade_id_hash(std::string_view bytes) {
  std::uint64_t hash = fnv_offset_basis;
  for (char c : bytes) {
    // Through unsigned char, since a signed char of 0x80 or above would sign-extend and disturb
    // the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= fnv_prime;  // unsigned: wraps modulo 2^64
  }
  return static_cast<std::int64_t>(hash >> 1);
}

std::int64_t trade_id_hash(const boost::json::value& id) {
  const auto* text = id.if_string();
  return trade_id_hash(text == nullptr ? std::string_view{} : std::string_view(*text));
}

std::int64_t text_trade_id(std::string_view text) {
  return text.empty() ? 0 : trade_id_hash(text);
}

std::int64_t text_trade_id(const boost::json::value& id) {
  const auto* text = id.if_string();
  return text == nullptr ? 0 : text_trade_id(std::string_view(*text));
}

std::int64_t integer_trade_id(const boost::json::value& id) {
  if (const auto* number = id.if_int64()) {
    return *number > 0 ? *number : 0;
  }
  if (const auto* number = id.if_uint64()) {
    return *number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(*number)
               : 0;
  }
  const auto* text = id.if_string();
  return text == nullptr ? 0 : integer_trade_id(std::string_view(*text));
}

std::int64_t integer_trade_id(std::string_view digits) {
  // The first character must be a digit because parse_decimal_i64 also accepts a sign: "+5" gives
  // 0 here, "5" gives 5.
  return !digits.empty() && digits.front() >= '0' && digits.front() <= '9' ? parse_decimal_i64(digits) : 0;
}

}  // namespace kestrune::readers
