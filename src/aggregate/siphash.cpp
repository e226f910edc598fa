/*
 * Hashes a byte message with SipHash: the key seeds four state words, the message is absorbed in
 * eight-byte words, and final rounds mix the state before it is folded into 64 bits. Words are
 * assembled byte by byte, so the result does not depend on the machine's byte order.
 */
#include "aggregate/siphash.hpp"

#include <bit>

namespace kestrune::aggregate {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // The word enters v3 before the rounds and v0 after them; both steps are part of the algorithm.
  void absorb(std::uint64_t word, int rounds) {
    v3 ^= word;
    for (int count = 0; count < rounds; ++count) {
      round();
    }
    v0 ^= word;
  }
};

// Little-endian word of up to eight bytes.
std::uint64_t load_le(std::span<const std::uint8_t> bytes) {
  // At most eight bytes may come in, as a larger shift would be undefined; no bytes give 0.
  std::uint64_t word = 0;
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    word |= std::uint64_t{bytes[index]} << (8 * index);
  }
  return word;
}

}  // namespace

std::uint64_t siphash(std::span<const std::uint8_t> message, SipKey key, SipRounds rounds) {
  SipState state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
                 key.k1 ^ 0x7465646279746573ULL};
  // For 11 bytes this is 8: one full word, then a last word of three bytes with 11 in its top
  // byte.
  const std::size_t whole = message.size() / 8 * 8;
  for (std::size_t offset = 0; offset < whole; offset += 8) {
    state.absorb(load_le(message.subspan(offset, 8)), rounds.compression);
  }
  // The last word carries the length's low byte on top of the remaining bytes.
  const std::uint64_t last = load_le(message.subspan(whole)) | (std::uint64_t{message.size() & 0xFF} << 56);
  state.absorb(last, rounds.compression);
  // Sets the final rounds apart from those that absorb message words.
  state.v2 ^= 0xFF;
  for (int count = 0; count < rounds.finalization; ++count) {
    state.round();
  }
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::uint64_t siphash13(std::span<const std::uint8_t> message) {
  return siphash(message, SipKey{}, SipRounds{});
}

}  // namespace kestrune::aggregate
