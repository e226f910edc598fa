// The remote server's file route: every path but "/ws" answers a file of the embedded front end, with a
// content type by extension, a cache policy that keeps the page fresh and fixed security headers.
#pragma once

#include <string_view>

#include "assets/asset_table.hpp"
#include "net/http_server.hpp"

namespace kestrune::remote {

// The policy the served page runs under: the page's own origin, the icon host of the unlock views, and
// WebSockets to the server it came from.
inline constexpr std::string_view remote_csp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https://icons.llamao.fi; font-src 'self' data:; connect-src 'self' ws: wss:; "
    "manifest-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'none'";

// By the text after the last "." (exact, case-sensitive); "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view path);

// `path` is the request's path without its query; percent escapes are not decoded.
net::ServerResponse serve_asset(const assets::AssetTable& assets, std::string_view path);

}  // namespace kestrune::remote
