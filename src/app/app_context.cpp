#include "app/app_context.hpp"

#include <fmt/format.h>

#include "net/endpoints.hpp"
#include "update/update_key.hpp"

namespace kestrune::app {
namespace {

// The page needs only its own origin, inline styles, data/blob images and the protocol icons of the unlock views;
// it talks to the back end only through the shell's command channel.
constexpr std::string_view release_csp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https://icons.llamao.fi; font-src 'self' data:; "
    "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'self'; form-action 'none'; "
    "frame-ancestors 'none'";

}  // namespace

std::string AppContext::page_csp() const {
  std::string policy(config.release_csp);
  const std::string_view script_src = "script-src 'self'";
  const auto at = policy.find(script_src);
  std::string hashes;
  for (const auto& hash : assets.script_hash_sources()) {
    if (!hash.empty()) {
      hashes += fmt::format(" {}", hash);
    }
  }
  if (at != std::string::npos) {
    policy.insert(at + script_src.size(), hashes);
  }
  return policy;
}

AppContext build_app_context(assets::AssetTable assets) {
  return AppContext{
      .config = AppConfig{
          .release_csp = release_csp,
          .updater = {.manifest_url = fmt::format("{}/downloads/latest.json",
                                                  net::endpoint_base(net::Endpoint::kestrune_downloads)),
                      .public_key = update::built_in_update_key()}},
      .assets = assets};
}

}  // namespace kestrune::app
