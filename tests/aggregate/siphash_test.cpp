#include "aggregate/siphash.hpp"

#include <array>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrune::aggregate {
namespace {

// The reference key 00 01 ... 0f over the messages 00 01 ... (length - 1), from the published vector tables.
constexpr SipKey reference_key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

struct VectorCase {
  std::size_t length;
  SipRounds rounds;
  std::uint64_t want;
};

// Lengths around the 8-byte word boundary catch errors in the tail and length byte.
constexpr VectorCase vector_cases[] = {
    {0, {1, 3}, 0xabac0158050fc4dcULL},  {1, {1, 3}, 0xc9f49bf37d57ca93ULL},  {7, {1, 3}, 0xd3927d989bb11140ULL},
    {8, {1, 3}, 0x369095118d299a8eULL},  {15, {1, 3}, 0xd320d86d2a519956ULL}, {16, {1, 3}, 0xcc4fdd1a7d908b66ULL},
    {63, {1, 3}, 0x9d199062b7bbb3a8ULL}, {0, {2, 4}, 0x726fdb47dd0e0e31ULL},  {15, {2, 4}, 0xa129ca6149be45e5ULL},
    {63, {2, 4}, 0x958a324ceb064572ULL},
};

TEST(SipHash, PublishedVectors) {
  std::array<std::uint8_t, 64> message{};
  for (std::size_t index = 0; index < message.size(); ++index) {
    message[index] = static_cast<std::uint8_t>(index);
  }
  for (const auto& c : vector_cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << ", rounds " << c.rounds.compression << "-"
                                    << c.rounds.finalization);
    EXPECT_EQ(siphash(std::span(message).first(c.length), reference_key, c.rounds), c.want);
  }
}

// The reference SipHash-1-3 under the all-zero key over 00 01 ... (length - 1), as published with it.
TEST(SipHash, ZeroKeyOneThree) {
  const std::array<std::uint8_t, 1> one{0};
  EXPECT_EQ(siphash13({}), 0xd1fba762150c532cULL);
  EXPECT_EQ(siphash13(one), 0x68a914128e01e473ULL);
}

}  // namespace
}  // namespace kestrune::aggregate
