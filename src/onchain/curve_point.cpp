/*
 * Decides whether 32 bytes decompress to a point of the Ed25519 curve by trying to recover x from
 * the encoded y. The fe_ functions supply the field arithmetic: sums and products may spill past
 * 256 bits, fe_fold brings them back and fe_reduce leaves the one residue below p. Since results
 * are fully reduced, comparing limbs with == is equality in the field, which the root test relies
 * on. An address in text form is decoded and measured first, then takes the same path.
 */
#include "onchain/curve_point.hpp"

#include <algorithm>

#include "onchain/base58.hpp"

namespace kestrune::onchain {
namespace {

// Field elements modulo p = 2^255 - 19 in four little-endian 64-bit limbs, always fully reduced.
using FieldElement = std::array<std::uint64_t, 4>;
using Wide = unsigned __int128;

constexpr std::uint64_t fe_all_ones = ~std::uint64_t{0};
constexpr FieldElement fe_prime{fe_all_ones - 18, fe_all_ones, fe_all_ones, fe_all_ones >> 1};
// 2^256 = 2p + 38, so a carry out of the top limb is worth 38.
constexpr std::uint64_t fe_wrap = 38;

bool fe_at_least(const FieldElement& a, const FieldElement& b) {
  for (std::size_t i = 4; i-- > 0;) {
    if (a[i] != b[i]) {
      return a[i] > b[i];
    }
  }
  return true;
}

// a - b for a >= b.
FieldElement fe_minus(const FieldElement& a, const FieldElement& b) {
  FieldElement out{};
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // A limb too small for the subtraction wraps the 128-bit difference, so a non-zero high half
    // means one must be borrowed from the next limb.
    const Wide diff = Wide{a[i]} - b[i] - borrow;
    out[i] = static_cast<std::uint64_t>(diff);
    borrow = (diff >> 64) != 0 ? 1 : 0;
  }
  return out;
}

// Any value below 2^256 to its residue.
FieldElement fe_reduce(FieldElement a) {
  while (fe_at_least(a, fe_prime)) {
    a = fe_minus(a, fe_prime);
  }
  return a;
}

// The low four limbs plus carry × 2^256, folded until nothing carries.
FieldElement fe_fold(FieldElement low, std::uint64_t carry) {
  // One round may carry again: all-ones limbs with carry 1 become 37 with carry 1, and the second
  // round ends at 75.
  while (carry != 0) {
    Wide sum = Wide{carry} * fe_wrap;
    for (auto& limb : low) {
      sum += limb;
      limb = static_cast<std::uint64_t>(sum);
      sum >>= 64;
    }
    carry = static_cast<std::uint64_t>(sum);
  }
  return fe_reduce(low);
}

FieldElement fe_add(const FieldElement& a, const FieldElement& b) {
  FieldElement out{};
  Wide sum = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    sum += Wide{a[i]} + b[i];
    out[i] = static_cast<std::uint64_t>(sum);
    sum >>= 64;
  }
  return fe_fold(out, static_cast<std::uint64_t>(sum));
}

// Below b, a - b is a + (p - b), which stays below p.
FieldElement fe_sub(const FieldElement& a, const FieldElement& b) {
  return fe_at_least(a, b) ? fe_minus(a, b) : fe_add(fe_minus(fe_prime, b), a);
}

FieldElement fe_mul(const FieldElement& a, const FieldElement& b) {
  std::array<std::uint64_t, 8> product{};
  for (std::size_t i = 0; i < 4; ++i) {
    Wide carry = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      // This cannot overflow: (2^64 - 1)^2 plus two values of at most 2^64 - 1 is at most 2^128 -
      // 1.
      carry += Wide{a[i]} * b[j] + product[i + j];
      product[i + j] = static_cast<std::uint64_t>(carry);
      carry >>= 64;
    }
    product[i + 4] = static_cast<std::uint64_t>(carry);
  }
  FieldElement low{};
  Wide carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // The upper four limbs weigh 2^256 each time, so they are added to the lower four at 38 times
    // their value.
    carry += Wide{product[i]} + Wide{product[i + 4]} * fe_wrap;
    low[i] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
  }
  return fe_fold(low, static_cast<std::uint64_t>(carry));
}

// Square and multiply from the top bit down; the exponent is a plain integer, not a residue. For
// exponent 5 (binary 101) the result goes 1, base, base^2, base^5.
FieldElement fe_power(const FieldElement& base, const FieldElement& exponent) {
  FieldElement out{1, 0, 0, 0};
  for (std::size_t bit = 256; bit-- > 0;) {
    out = fe_mul(out, out);
    if (((exponent[bit / 64] >> (bit % 64)) & 1) != 0) {
      out = fe_mul(out, base);
    }
  }
  return out;
}

constexpr FieldElement fe_one{1, 0, 0, 0};
constexpr FieldElement fe_zero{};

struct CurveConstants {
  FieldElement d;          // -121665 / 121666
  FieldElement sqrt_m1;    // 2^((p - 1) / 4)
  FieldElement root_exp;   // (p - 5) / 8
};

const CurveConstants& curve_constants() {
  static const CurveConstants values = [] {
    const FieldElement inverse_exp{fe_all_ones - 20, fe_all_ones, fe_all_ones, fe_all_ones >> 1};  // p - 2
    const FieldElement quarter_exp{fe_all_ones - 4, fe_all_ones, fe_all_ones, fe_all_ones >> 3};   // (p - 1) / 4
    const FieldElement root_exp{fe_all_ones - 2, fe_all_ones, fe_all_ones, fe_all_ones >> 4};  // (p - 5) / 8
    // By Fermat's little theorem a^(p - 2) is the inverse of a, so no separate division is needed.
    const auto inverse = fe_power(FieldElement{121666, 0, 0, 0}, inverse_exp);
    const auto d = fe_sub(fe_zero, fe_mul(FieldElement{121665, 0, 0, 0}, inverse));
    return CurveConstants{d, fe_power(FieldElement{2, 0, 0, 0}, quarter_exp), root_exp};
  }();
  return values;
}

}  // namespace

bool is_ed25519_point(const std::array<std::uint8_t, 32>& compressed) {
  const auto& k = curve_constants();
  FieldElement y{};
  for (std::size_t i = 0; i < 32; ++i) {
    y[i / 8] |= std::uint64_t{compressed[i]} << (8 * (i % 8));
  }
  // Bit 255 is the sign of x, not part of y; it must be read before the mask below clears it.
  const bool x_odd = (y[3] >> 63) != 0;
  y[3] &= fe_all_ones >> 1;
  y = fe_reduce(y);
  const auto yy = fe_mul(y, y);
  const auto u = fe_sub(yy, fe_one);
  const auto v = fe_add(fe_mul(k.d, yy), fe_one);
  const auto v3 = fe_mul(fe_mul(v, v), v);
  const auto v7 = fe_mul(fe_mul(v3, v3), v);
  // Candidate for the square root of u / v, found without a division. If a root exists, v·x² is
  // now u or -u; in the second case multiplying x by the root of -1 corrects it.
  auto x = fe_mul(fe_mul(u, v3), fe_power(fe_mul(u, v7), k.root_exp));
  const auto vxx = fe_mul(v, fe_mul(x, x));
  if (vxx != u) {
    if (vxx != fe_sub(fe_zero, u)) {
      return false;
    }
    x = fe_mul(x, k.sqrt_m1);
  }
  // x = 0 has no odd form.
  return !(x == fe_zero && x_odd);
}

bool is_on_curve(std::string_view address) {
  const auto bytes = decode_base58(address);
  // The exact length also protects the copy below, whose target has room for 32 bytes only.
  if (!bytes || bytes->size() != 32) {
    return false;
  }
  std::array<std::uint8_t, 32> compressed{};
  std::ranges::copy(*bytes, compressed.begin());
  return is_ed25519_point(compressed);
}

}  // namespace kestrune::onchain
