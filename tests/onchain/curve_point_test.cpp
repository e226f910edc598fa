#include "onchain/curve_point.hpp"

#include <gtest/gtest.h>

#include "onchain/base58.hpp"

namespace kestrune::onchain {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Base58Test, DecodesLeadingOnesAsZeroBytesAndRefusesOtherLetters) {
  const struct {
    std::string_view text;
    std::optional<Bytes> want;
  } cases[] = {
      {"", Bytes{}},
      {"1", Bytes{0}},
      {"11ZiCa", Bytes{0, 0, 'a', 'b', 'c'}},
      {"11111111111111111111111111111112", [] { Bytes b(32, 0); b[31] = 1; return b; }()},
      {"JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG", Bytes(32, 0xff)},
      {"0", std::nullopt},
      {"O", std::nullopt},
      {"I", std::nullopt},
      {"l", std::nullopt},
      {"abc ", std::nullopt},
      {"ab\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base58(c.text), c.want);
  }
}

// Wallet keys from Ed25519 key generation, addresses derived as programs derive them, and points with y at the
// edges of the field: the identity, the points of order 2 and 4 (small order counts), a y above the prime that
// reduces to 1, and y = 1 with the odd sign, which RFC 8032 refuses since x = 0 has no odd form.
TEST(CurvePointTest, WalletKeysAreOnTheCurveAndDerivedAddressesAreNot) {
  const struct {
    std::string_view address;
    bool want;
  } cases[] = {
      {"AKnL4NNf3DGWZJS6cPknBuEGnVsV4A4m5tgebLHaRSZ9", true},
      {"9hSR6S7WPtxmTojgo6GG3k4yDPecgJY292j7xrsUGWBu", true},
      {"GyGKxMyg1p9SsHfm15MkNUu1u9TN2JtTspcdmrtGUdse", true},
      {"7grij68mNp2ZHSqim8k1LMin5UfTgxpCxzNY3BNPTNbW", false},
      {"FaGykSQGt2JAX6KdBRx3semJDEo3Ltb9MzRaWXe1cJ4d", false},
      {"4uQeVj5tqViQh7yWWGStvkEG1Zmhx6uasJtWCJziofM", true},
      {"Gx9dDNxzpALCowVuZb7pBceBLJugLA8sPa6TJDXrpfeW", true},
      {"11111111111111111111111111111111", true},
      {"H5xSWNRAbqKddKjrabehyU8drL3Dk4LgZJiEJc9rGGyC", true},
      {"4uQeVj5tqViQh7yWWGStvkEG1Zmhx6uasJtWCJziohZ", false},
      {"8opHzTAnfzRpPEx21XtnrVTX28YQuCpAjcn1PczScKh", false},
      {"", false},
      {"AKnL4NNf3DGWZJS6cPknBuEGnVsV4A4m5tgebLHaRSZ0", false},
      {"7DUeBUtEcb7nujVZRJmeBju3X1mo6PpnWNtJ9EBhdY", false},
      {"1AKnL4NNf3DGWZJS6cPknBuEGnVsV4A4m5tgebLHaRSZ9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_on_curve(c.address), c.want);
  }
}

}  // namespace
}  // namespace kestrune::onchain
