/*
 * Finds a front-end file in the sorted table and unpacks it anew on each request; nothing decoded
 * is cached. An exact get and the more lenient lookup share the same binary search and decoder.
 * The content type is worked out separately, from the path of the entry that answered, since a
 * request such as "/settings" has no extension of its own.
 */
#include "assets/asset_table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <brotli/decode.h>
#include <fmt/format.h>

namespace kestrune::assets {
namespace {

std::optional<std::string> decode(std::string_view stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) {
    return std::nullopt;
  }
  std::string out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  std::size_t available_in = stream.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  // Starts at this value so that the loop runs at least once. The whole stream is handed over up
  // front, so a result asking for more input means it is cut short; that ends the loop and counts
  // as a failure.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowers `available_out` by what it wrote: with 31,072 of the 65,536 bytes left
    // free, 34,464 are appended.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                                   [](const EmbeddedAsset& entry, std::string_view key) { return entry.path < key; });
  // lower_bound stops at the first entry not below the path, which may be a different one, hence
  // the comparison. In an unsorted table, entries could be missed.
  return it == entries_.end() || it->path != path ? nullptr : &*it;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const auto* entry = find(path);
  return entry ? decode(entry->brotli) : std::nullopt;
}

std::optional<FoundAsset> AssetTable::lookup(std::string_view request_path) const {
  const std::string path = request_path.starts_with('/') ? std::string(request_path) : fmt::format("/{}", request_path);
  const std::string folder_index = path.ends_with('/') ? path + "index.html" : path + "/index.html";
  // "settings" tries "/settings", "/settings.html", "/settings/index.html" and then "/index.html",
  // so an unknown path gets the front page instead of nothing.
  for (const auto& candidate : {path, path + ".html", folder_index, std::string("/index.html")}) {
    if (const auto* entry = find(candidate)) {
      auto bytes = decode(entry->brotli);
      // The first entry found decides: if it does not decode, no later candidate is tried. The
      // path returned is the table's own view, as the candidate string dies with the loop.
      return bytes ? std::optional(FoundAsset{entry->path, std::move(*bytes)}) : std::nullopt;
    }
  }
  return std::nullopt;
}

std::string_view content_type(std::string_view path) {
  struct Type {
    std::string_view extension, mime;
  };
  static constexpr std::array types{
      Type{".html", "text/html"},          Type{".js", "text/javascript"},   Type{".css", "text/css"},
      Type{".webmanifest", "application/manifest+json"}, Type{".json", "application/json"},
      Type{".png", "image/png"},           Type{".svg", "image/svg+xml"},    Type{".woff2", "font/woff2"},
      Type{".ico", "image/x-icon"},
  };
  for (const auto& type : types) {
    // The comparison is case-sensitive, so ".PNG" falls through to the general type below.
    if (path.ends_with(type.extension)) {
      return type.mime;
    }
  }
  return "application/octet-stream";
}

}  // namespace kestrune::assets
