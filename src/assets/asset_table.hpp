// The front end's files, compiled into the program brotli-compressed, with the hash sources of its scripts.
// The table is generated at build time from web/dist (tools/embed_assets) and never changes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune::assets {

struct EmbeddedAsset {
  std::string_view path;    // "/" + the file's path in the build output
  std::string_view brotli;  // one brotli stream
};

struct FoundAsset {
  std::string_view path;  // the table's path of the entry that answered
  std::string bytes;      // decoded
};

class AssetTable {
public:
  // `entries` sorted by path.
  constexpr AssetTable(std::span<const EmbeddedAsset> entries, std::span<const std::string_view> script_hashes)
      : entries_(entries), script_hashes_(script_hashes) {}

  std::span<const EmbeddedAsset> entries() const { return entries_; }
  // "'sha256-<base64>'" of each script bundle, for the script-src of the page's policy.
  std::span<const std::string_view> script_hash_sources() const { return script_hashes_; }

  // The decoded bytes of exactly this path.
  std::optional<std::string> get(std::string_view path) const;
  // The page protocol's lookup: the path, the path + ".html", the path + "/index.html", then "index.html".
  std::optional<FoundAsset> lookup(std::string_view request_path) const;

private:
  const EmbeddedAsset* find(std::string_view path) const;

  std::span<const EmbeddedAsset> entries_;
  std::span<const std::string_view> script_hashes_;
};

// The table built from this build's web/dist.
AssetTable embedded_assets();

// The Content-Type of a served file, by its extension.
std::string_view content_type(std::string_view path);

}  // namespace kestrune::assets
