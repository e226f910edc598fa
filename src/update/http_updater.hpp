// The updater of this program: reads the maker's manifest over HTTPS, offers only a newer version, streams the
// package beside the executable, checks its minisign signature and renames it over the executable.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "update/updater.hpp"

namespace kestrune::net {
class HttpClient;
}

namespace kestrune::update {

// A package larger than this is refused while it arrives.
inline constexpr std::size_t max_package_bytes = std::size_t{512} << 20;

struct UpdaterSettings {
  std::string manifest_url;
  std::string_view public_key;  // base64 of a minisign public-key file
  std::string_view current_version;
  std::filesystem::path executable;  // the file the package replaces
};

// Fails when the key or the current version does not read; the updater keeps the client.
std::expected<std::unique_ptr<Updater>, std::string> make_http_updater(const UpdaterSettings& settings,
                                                                       std::shared_ptr<net::HttpClient> client);

}  // namespace kestrune::update
