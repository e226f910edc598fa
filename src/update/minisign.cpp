/*
 * Reads minisign keys and signatures and checks a package file against them. Both readers undo an
 * outer base64 layer, split the text into lines and decode the base64 inside those lines, refusing
 * any other line count, prefix or length. verify_package() then needs two Ed25519 checks to pass:
 * one over the package or its hash, one over the signature joined with the trusted comment. The
 * readers only establish the form; nothing they return is proven until that call succeeds.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace kestrune::update {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Sizes after decoding: 42 bytes for a key line and 74 for a signature line. The copies in the
// readers rely on these exact lengths having been checked.
constexpr std::size_t key_line_bytes = 2 + 8 + 32;        // algorithm, key id, key
constexpr std::size_t signature_line_bytes = 2 + 8 + 64;  // algorithm, key id, signature
constexpr std::size_t read_chunk_bytes = 1 << 16;

// Strict decoding: no characters are set to be ignored and no end pointer is passed, so a stray
// space or line break makes it fail. The buffer must be large enough up front, and the extra 3
// bytes cover a tail shorter than four characters: 56 characters get 45 bytes of room and decode
// to at most 42.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The views point into the given text, which must outlive them. A final newline adds no empty
// line, so "a\nb" and "a\nb\n" both count as two, but a blank line in the middle counts and upsets
// the exact counts the readers demand.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// Lets the outer base64 carry a trailing newline or surrounding blanks, which from_base64() would
// refuse.
std::string_view trim_spaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The file's text from its base64 form.
std::expected<std::string, std::string> file_text(std::string_view base64_file, std::string_view what) {
  const auto bytes = from_base64(trim_spaces(base64_file));
  if (!bytes) {
    return std::unexpected(fmt::format("the {} is not base64", what));
  }
  return std::string(bytes->begin(), bytes->end());
}

// Bytes 01 02 03 04 05 06 07 08 come out as "0807060504030201".
std::string hex(const KeyId& id) {
  std::string out;
  // minisign writes key ids as the little-endian number.
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    out += fmt::format("{:02X}", *byte);
  }
  return out;
}

bool ed25519_valid(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message, std::size_t size,
                   const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

// Hashes in chunks of 64 KiB, so memory use does not grow with the package.
std::expected<std::array<std::uint8_t, crypto_generichash_BYTES_MAX>, std::string> blake2b_of_file(
    const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::unexpected(fmt::format("cannot read {}", file.string()));
  }
  crypto_generichash_state state;
  // No key, and the longest output, 64 bytes. BLAKE2b mixes the output length into its starting
  // state, so it must be the same here and in the final call.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> chunk(read_chunk_bytes);
  // A short last read puts the stream in a failed state although it delivered bytes; gcount()
  // keeps those in the hash. A file of 100000 bytes gives 65536, then 34464, then 0, which ends
  // the loop.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(chunk.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // Reaching the end of the file sets the eof and fail bits only, so bad() singles out a real read
  // error.
  if (in.bad()) {
    return std::unexpected(fmt::format("cannot read {}", file.string()));
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return hash;
}

// A signature over the package itself needs the message in one buffer, so this path holds the
// entire file in memory.
std::expected<std::string, std::string> whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::unexpected(fmt::format("cannot read {}", file.string()));
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view base64_file) {
  auto text = file_text(base64_file, "update key");
  if (!text) {
    return std::unexpected(text.error());
  }
  const auto lines = lines_of(*text);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
    return std::unexpected("the update key is not a minisign public key (a comment line and a key line)");
  }
  // The lines are views into `text`, which therefore has to stay alive until the key is copied
  // out.
  const auto bytes = from_base64(lines[1]);
  if (!bytes || bytes->size() != key_line_bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::unexpected("the update key's key line is not an Ed25519 minisign key");
  }
  PublicKey key;
  // Bytes 0 and 1 are the algorithm, 2 to 9 the key id and 10 to 41 the key.
  std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes->begin() + 2 + key.key_id.size(), key.key.size(), key.key.begin());
  return key;
}

std::expected<Signature, std::string> read_signature(std::string_view base64_file) {
  auto text = file_text(base64_file, "update signature");
  if (!text) {
    return std::unexpected(text.error());
  }
  const auto lines = lines_of(*text);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
    return std::unexpected(
        "the update signature is not a minisign signature (comment, signature, trusted comment, global signature)");
  }
  const auto line = from_base64(lines[1]);
  // Unlike a key line, a signature line may carry either of two algorithm marks, "Ed" or "ED"; the
  // second letter later decides what gets verified.
  if (!line || line->size() != signature_line_bytes || (*line)[0] != 'E' ||
      ((*line)[1] != 'd' && (*line)[1] != 'D')) {
    return std::unexpected("the update signature's signature line is not an Ed25519 minisign signature");
  }
  const auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) {
    return std::unexpected("the update signature's global signature is not 64 bytes of base64");
  }
  Signature signature;
  signature.prehashed = (*line)[1] == 'D';
  std::copy_n(line->begin() + 2, signature.key_id.size(), signature.key_id.begin());
  std::copy_n(line->begin() + 2 + signature.key_id.size(), signature.signature.size(), signature.signature.begin());
  // Only the text after the prefix is kept, without its line ending, because the global signature
  // covers exactly that text.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  std::copy_n(global->begin(), signature.global_signature.size(), signature.global_signature.begin());
  return signature;
}

std::expected<void, std::string> verify_package(const PublicKey& key, const Signature& signature,
                                                const std::filesystem::path& package) {
  // sodium_init() returns 1 when the library is already set up, so repeated calls are fine and
  // only a negative result is a failure.
  if (sodium_init() < 0) {
    return std::unexpected("the signature check cannot start (libsodium)");
  }
  // Comparing ids gives a clear message for a package signed with another key; the proof itself
  // comes from the two signature checks below.
  if (signature.key_id != key.key_id) {
    return std::unexpected(fmt::format("the package is signed with key {}, not with the update key {}",
                                       hex(signature.key_id), hex(key.key_id)));
  }
  bool package_signed = false;
  if (signature.prehashed) {
    const auto hash = blake2b_of_file(package);
    if (!hash) {
      return std::unexpected(hash.error());
    }
    package_signed = ed25519_valid(signature.signature, hash->data(), hash->size(), key);
  } else {
    const auto bytes = whole_file(package);
    if (!bytes) {
      return std::unexpected(bytes.error());
    }
    package_signed = ed25519_valid(signature.signature, reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                   bytes->size(), key);
  }
  if (!package_signed) {
    return std::unexpected("the package does not match its signature");
  }
  // The signed message is the 64 raw signature bytes followed by the comment. This ties the
  // comment to this one package signature: an edited comment, or one taken from another release,
  // fails here.
  std::string global_message(signature.signature.begin(), signature.signature.end());
  global_message += signature.trusted_comment;
  if (!ed25519_valid(signature.global_signature, reinterpret_cast<const std::uint8_t*>(global_message.data()),
                     global_message.size(), key)) {
    return std::unexpected("the signature's trusted comment is not signed by the update key");
  }
  return {};
}

}  // namespace kestrune::update
