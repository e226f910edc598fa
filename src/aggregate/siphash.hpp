// SipHash, the keyed 64-bit hash behind signal identifiers and configuration fingerprints: stable across runs and
// builds, unlike std::hash.
#pragma once

#include <cstdint>
#include <span>

namespace kestrune::aggregate {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

struct SipRounds {
  int compression = 1;
  int finalization = 3;
};

std::uint64_t siphash(std::span<const std::uint8_t> message, SipKey key, SipRounds rounds);

// SipHash-1-3 under the all-zero key: the variant every identifier here uses.
std::uint64_t siphash13(std::span<const std::uint8_t> message);

}  // namespace kestrune::aggregate
