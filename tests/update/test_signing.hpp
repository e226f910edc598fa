// Minisign keys and signatures made in the test with libsodium, as the release tooling makes them.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "update/minisign.hpp"

namespace kestrune::testing {

struct SigningKey {
  update::KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
};

inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating zero
  return out;
}

template <std::size_t N>
std::string_view bytes_of(const std::array<std::uint8_t, N>& array) {
  return {reinterpret_cast<const char*>(array.data()), array.size()};
}

inline SigningKey make_signing_key(update::KeyId key_id) {
  if (sodium_init() < 0) {
    std::abort();
  }
  SigningKey key{.key_id = key_id};
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  return key;
}

// Base64 of the public-key file: 152 characters for a 16-hex-digit key id in the comment.
inline std::string public_key_file(const SigningKey& key) {
  std::string line = "Ed";
  line += bytes_of(key.key_id);
  line += bytes_of(key.public_key);
  return to_base64(fmt::format("untrusted comment: minisign public key {:016X}\n{}\n", 0x1122334455667788ULL,
                               to_base64(line)));
}

struct SignOptions {
  bool prehashed = true;                 // "ED"; false: "Ed" over the package itself
  std::optional<update::KeyId> key_id;   // the id written into the signature; the key's own when unset
  std::string trusted_comment = "timestamp:1766102400\tfile:kestrune";
  const SigningKey* global_signer = nullptr;  // who signs the trusted comment; the key itself when unset
};

inline std::array<std::uint8_t, 64> ed25519(const SigningKey& key, std::string_view message) {
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.secret_key.data());
  return signature;
}

// Base64 of the signature file of `package`.
inline std::string signature_file(const SigningKey& key, std::string_view package, const SignOptions& options = {}) {
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                     nullptr, 0);
  const auto signature = ed25519(key, options.prehashed ? bytes_of(hash) : package);
  std::string line = options.prehashed ? "ED" : "Ed";
  line += bytes_of(options.key_id.value_or(key.key_id));
  line += bytes_of(signature);
  const auto global = ed25519(options.global_signer ? *options.global_signer : key,
                              std::string(bytes_of(signature)) + options.trusted_comment);
  return to_base64(fmt::format("untrusted comment: signature from minisign secret key\n{}\ntrusted comment: {}\n{}\n",
                               to_base64(line), options.trusted_comment, to_base64(bytes_of(global))));
}

}  // namespace kestrune::testing
