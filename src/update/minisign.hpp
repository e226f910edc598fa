// Minisign keys and signatures, as the release tooling writes them, and the check of a package against them.
// Both arrive as base64 of the whole file text: the public key from the build, the signature from the manifest.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::update {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};  // Ed25519

  bool operator==(const PublicKey&) const = default;
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the package's BLAKE2b-512 hash; "Ed": the package itself
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over `signature` followed by the trusted comment

  bool operator==(const Signature&) const = default;
};

std::expected<PublicKey, std::string> read_public_key(std::string_view base64_file);
std::expected<Signature, std::string> read_signature(std::string_view base64_file);

// Holds only when the key ids match, the package is signed by the key and so is the trusted comment.
std::expected<void, std::string> verify_package(const PublicKey& key, const Signature& signature,
                                                const std::filesystem::path& package);

}  // namespace kestrune::update
