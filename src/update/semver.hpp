// Semantic versions as releases name them, and their precedence: a pre-release comes before its release and
// build parts do not count, so only a truly newer release is ever offered.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"; empty for a release

  bool operator==(const Version&) const = default;
};

// "major.minor.patch", then optionally "-" and pre-release identifiers and "+" and build identifiers.
std::expected<Version, std::string> parse_version(std::string_view text);

std::strong_ordering compare_versions(const Version& left, const Version& right);

}  // namespace kestrune::update
