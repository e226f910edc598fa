// Whether a Solana address can be a wallet: an Ed25519 public key is a point of the curve, while the addresses
// that programs derive are made to lie off it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrune::onchain {

// The decompression of RFC 8032 (5.1.3) succeeds, with y taken modulo 2^255 - 19 as Solana's own check does.
// Points of small order count.
bool is_ed25519_point(const std::array<std::uint8_t, 32>& compressed);

// The text is base58 of exactly 32 bytes that are such a point.
bool is_on_curve(std::string_view address);

}  // namespace kestrune::onchain
