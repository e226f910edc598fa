// What the updater reads from outside: the maker's manifest, the signature file it names (base64), the build's
// public key and the version texts. Every text goes through every reader; what reads must hold its promises.
#include <string>

#include "fuzz/fuzz_input.hpp"
#include "net/ascii.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::update;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto release = read_manifest(text)) {
    // A scheme is read in any case.
    if (!kestrune::net::equals_lower_ascii("https://", std::string_view(release->url).substr(0, 8))) {
      __builtin_trap();
    }
    (void)read_signature(release->signature);
    (void)parse_version(release->version);
  }
  (void)read_signature(text);
  (void)read_public_key(text);
  if (const auto version = parse_version(text)) {
    const auto ours = parse_version("0.2.2");
    // Antisymmetric: a version above ours has ours below it.
    if (compare_versions(*version, *version) != 0 ||
        (compare_versions(*version, *ours) < 0) != (compare_versions(*ours, *version) > 0)) {
      __builtin_trap();
    }
  }
  return 0;
}
