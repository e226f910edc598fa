// The update manifest the maker serves: the newest release and, per platform, where its package is and the
// package's signature. Only this program's platform entry is read.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::update {

inline constexpr std::string_view platform_key = "linux-x86_64";

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // https only
  std::string signature;  // base64 of the minisign signature file

  bool operator==(const Release&) const = default;
};

std::expected<Release, std::string> read_manifest(std::string_view text);

}  // namespace kestrune::update
