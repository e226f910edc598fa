/*
 * Answers a request path with a file from the embedded asset table. The path is stripped of
 * leading slashes, checked for segments that leave the root, looked up, and then given a content
 * type and headers. A refused path ends in 400 and an unknown one in 404, before any file headers
 * are built.
 */
#include "remote/asset_route.hpp"

#include <array>
#include <string>

namespace kestrune::remote {
namespace {

// Doubles as the mark of an unknown extension, which serve_asset tests to try a second source for
// the type.
constexpr std::string_view octet_stream = "application/octet-stream";

// A ".." segment would leave the front end's root, a backslash is a second separator on some systems.
bool escapes_root(std::string_view path) {
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto segment = path.substr(0, slash);
    // Whole segments are compared, so "a/../b" is refused while "a/..b" passes; a backslash is
    // refused anywhere in a segment.
    if (segment == ".." || segment.find('\\') != std::string_view::npos) {
      return true;
    }
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return false;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension, mime;
  };
  static constexpr std::array types{
      Type{"html", "text/html; charset=utf-8"}, Type{"js", "text/javascript"},   Type{"mjs", "text/javascript"},
      Type{"css", "text/css"},                  Type{"json", "application/json"},
      Type{"webmanifest", "application/manifest+json"},
      Type{"png", "image/png"},                 Type{"svg", "image/svg+xml"},    Type{"ico", "image/x-icon"},
      Type{"woff2", "font/woff2"},
  };
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) {
    return octet_stream;
  }
  // Only the last dot counts: "app.min.js" gives "js".
  const auto extension = path.substr(dot + 1);
  for (const auto& type : types) {
    if (extension == type.extension) {
      return type.mime;
    }
  }
  return octet_stream;
}

net::ServerResponse serve_asset(const assets::AssetTable& assets, std::string_view path) {
  // Stripping comes before the empty check, so "/" and "//" both serve the index page.
  while (path.starts_with('/')) {
    path.remove_prefix(1);
  }
  if (path.empty()) {
    path = "index.html";
  }
  if (escapes_root(path)) {
    return {.status = 400};
  }
  auto found = assets.lookup(path);
  if (!found) {
    return {.status = 404, .headers = {{"Content-Type", "text/plain; charset=utf-8"}}, .body = "not found"};
  }
  std::string_view type = content_type_for(path);
  if (type == octet_stream) {
    // Asks the asset table's own typing, by the path of the found entry rather than the requested
    // one.
    type = assets::content_type(found->path);
  }
  // With "no-cache" a browser must revalidate before reusing its copy; other files may be reused
  // for an hour. The index is matched exactly, the manifest by its ending, so also inside a
  // folder.
  const bool fresh = path == "index.html" || path.ends_with("manifest.webmanifest");
  return {.status = 200,
          .headers = {{"Content-Type", std::string(type)},
                      {"Cache-Control", fresh ? "no-cache" : "public, max-age=3600"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Content-Security-Policy", std::string(remote_csp)},
                      {"X-Frame-Options", "DENY"},
                      {"Referrer-Policy", "no-referrer"}},
          .body = std::move(found->bytes)};
}

}  // namespace kestrune::remote
