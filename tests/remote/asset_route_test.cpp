/*
 * Pins what the asset route answers for a path: status, headers in their exact order, and body.
 * The tests run against the embedded assets, so expected bodies are taken from that same table
 * instead of being written out. An unknown path is answered with the page, a path that could leave
 * the root gets 400 with nothing in it, and 404 remains for a table that has no page.
 */
#include "remote/asset_route.hpp"

#include <gtest/gtest.h>

namespace kestrune::remote {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Headers are compared as a list, so their order here is part of what is checked.
Headers served_headers(std::string_view type, std::string_view cache) {
  return {{"Content-Type", std::string(type)},
          {"Cache-Control", std::string(cache)},
          {"X-Content-Type-Options", "nosniff"},
          {"Content-Security-Policy", std::string(remote_csp)},
          {"X-Frame-Options", "DENY"},
          {"Referrer-Policy", "no-referrer"}};
}

// Finds a script by its extension, so that the test need not know its name. An empty result means
// there is none, which the caller checks before using it.
std::string script_path(const assets::AssetTable& assets) {
  for (const auto& entry : assets.entries()) {
    if (entry.path.ends_with(".js")) {
      return std::string(entry.path);
    }
  }
  return {};
}

TEST(RemoteCsp, IsTheReleasePolicyWithWebSocketsAndTheManifest) {
  // The exact length makes any added or dropped directive fail, even outside the part searched for
  // below.
  EXPECT_EQ(remote_csp.size(), 276U);
  EXPECT_NE(remote_csp.find("connect-src 'self' ws: wss:; manifest-src 'self'; object-src 'none'"),
            std::string_view::npos);
}

// Only what follows the last dot of the last path segment counts, and case matters: `a.tar.gz` is
// judged by `gz`, and the dot in `dir.js/file` belongs to a directory.
TEST(ContentTypeFor, ByExactExtension) {
  struct Case {
    std::string_view path, type;
  };
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8"}, {"a/b.js", "text/javascript"},
      {"m.mjs", "text/javascript"},               {"s.css", "text/css"},
      {"d.json", "application/json"},             {"manifest.webmanifest", "application/manifest+json"},
      {"i.png", "image/png"},                     {"i.svg", "image/svg+xml"},
      {"favicon.ico", "image/x-icon"},            {"f.woff2", "font/woff2"},
      {"B.JS", "application/octet-stream"},       {"settings", "application/octet-stream"},
      {"a.tar.gz", "application/octet-stream"},   {"dir.js/file", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path), c.type);
  }
}

// Only the root, `/index.html` in its plain or double-slash form and the manifest are `no-cache`;
// the other rows may be kept for an hour. The charset tells where the type came from: `text/html;
// charset=utf-8` goes with a requested `.html` extension, plain `text/html` with the page's own
// type.
TEST(ServeAsset, PagesFilesAndFallbacks) {
  const auto assets = assets::embedded_assets();
  const auto page = assets.get("/index.html").value();
  const auto manifest = assets.get("/manifest.webmanifest").value();
  const auto icon = assets.get("/icon-192.png").value();
  const auto script = script_path(assets);
  ASSERT_FALSE(script.empty());
  auto upper_script = script;
  // Changes only the last two letters, `js` to `JS`. The lookup then finds no such file and the
  // page answers.
  upper_script.replace(upper_script.size() - 2, 2, "JS");
  struct Case {
    std::string name, path;
    std::string body;
    Headers headers;
  };
  const Case cases[] = {
      {"root", "/", page, served_headers("text/html; charset=utf-8", "no-cache")},
      {"empty", "", page, served_headers("text/html; charset=utf-8", "no-cache")},
      {"double_slash", "//index.html", page, served_headers("text/html; charset=utf-8", "no-cache")},
      {"manifest", "/manifest.webmanifest", manifest, served_headers("application/manifest+json", "no-cache")},
      {"icon", "/icon-192.png", icon, served_headers("image/png", "public, max-age=3600")},
      {"script", script, assets.get(script).value(), served_headers("text/javascript", "public, max-age=3600")},
      // The page routes itself: an unknown path gets the page, cached like any file, with the page's own type.
      {"page_route", "/settings", page, served_headers("text/html", "public, max-age=3600")},
      // The type follows the requested path, not the file that answered.
      {"unknown_script", "/nothing.js", page, served_headers("text/javascript", "public, max-age=3600")},
      // Upper case is not in the table: the asset's own type is used.
      {"upper_case_extension", upper_script, page, served_headers("text/html", "public, max-age=3600")},
      {"one_dot_segment", "/./index.html", page, served_headers("text/html; charset=utf-8", "public, max-age=3600")},
      {"percent_escape", "/index%2Ehtml", page, served_headers("text/html", "public, max-age=3600")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = serve_asset(assets, c.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers, c.headers);
    // Compared inside `EXPECT_TRUE` so that a mismatch prints the size rather than two whole
    // files.
    EXPECT_TRUE(response.body == c.body) << "body of " << response.body.size() << " bytes";
  }
}

// `/a/../index.html` would end up inside the root and is still refused, because a `..` segment or
// a backslash is enough. A single dot segment is not: `/./index.html` is served above.
TEST(ServeAsset, PathsLeavingTheRootAreRefusedBeforeAnyLookup) {
  const auto assets = assets::embedded_assets();
  for (const std::string_view path : {"/a/../index.html", "/..", "../index.html", "/a\\b", "/\\index.html",
                                      "/assets/..\\x"}) {
    SCOPED_TRACE(path);
    const auto response = serve_asset(assets, path);
    EXPECT_EQ(response.status, 400);
    EXPECT_TRUE(response.headers.empty());
    EXPECT_TRUE(response.body.empty());
  }
}

TEST(ServeAsset, NotFoundOnlyWithoutAPage) {
  // With no entries there is no page to fall back on, so even `/index.html` is not found.
  const assets::AssetTable empty({}, {});
  const auto response = serve_asset(empty, "/index.html");
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.headers, (Headers{{"Content-Type", "text/plain; charset=utf-8"}}));
  EXPECT_EQ(response.body, "not found");
}

}  // namespace
}  // namespace kestrune::remote
