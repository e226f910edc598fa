/*
 * Reads the text as one large number, kept as a growing list of bytes that is multiplied by 58 for
 * each character, so the work grows with the square of the length.
 */
#include "onchain/base58.hpp"

#include <algorithm>
#include <array>

namespace kestrune::onchain {
namespace {

constexpr std::string_view alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
// Cannot clash with a real digit, as those run from 0 to 57.
constexpr std::uint8_t no_digit = 0xff;

constexpr std::array<std::uint8_t, 256> digit_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(no_digit);
  for (std::size_t index = 0; index < alphabet.size(); ++index) {
    table[static_cast<unsigned char>(alphabet[index])] = static_cast<std::uint8_t>(index);
  }
  return table;
}

constexpr auto digits = digit_table();

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base58(std::string_view text) {
  // A leading '1' is the digit zero and would vanish from the number, so these are counted apart.
  const auto zeros = static_cast<std::size_t>(std::ranges::find_if(text, [](char c) { return c != '1'; }) - text.begin());
  // Little-endian base-256 digits of the value after the leading ones.
  std::vector<std::uint8_t> value;
  for (const char c : text.substr(zeros)) {
    unsigned carry = digits[static_cast<unsigned char>(c)];
    if (carry == no_digit) {
      return std::nullopt;
    }
    // For "5R" the digits are 4 and 24: the list holds 4, the carry becomes 24 + 4 * 58 = 256, the
    // byte turns 0 and the 1 left over is appended.
    for (auto& byte : value) {
      carry += static_cast<unsigned>(byte) * 58;
      byte = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    for (; carry > 0; carry >>= 8) {
      value.push_back(static_cast<std::uint8_t>(carry & 0xff));
    }
  }
  std::vector<std::uint8_t> out(zeros, 0);
  // Reversed, so the most significant byte comes first.
  out.insert(out.end(), value.rbegin(), value.rend());
  return out;
}

}  // namespace kestrune::onchain
