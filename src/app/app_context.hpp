// The application's fixed configuration: identity, the one window, the page's security policy and the embedded
// front end. Built once at start-up, then only read.
#pragma once

#include <string>
#include <string_view>

#include "assets/asset_table.hpp"

namespace kestrune::app {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view url = "index.html";  // the embedded page
  std::string_view title = "Kestrune";
  int width = 1600;  // logical pixels
  int height = 960;
  int min_width = 340;
  int min_height = 480;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  // The default theme's background: the window shows it before the page paints, never a white frame.
  std::string_view background = "#0e1116";
};

// Where the updater looks for releases and the key their packages must be signed with.
struct UpdaterConfig {
  std::string manifest_url;
  std::string_view public_key;  // base64 of a minisign public-key file; empty in a build without one
};

struct AppConfig {
  std::string_view product_name = "Kestrune";
  std::string_view version = "0.2.2";
  std::string_view identifier = "dev.ambrel.tallowmere";
  WindowConfig window;
  std::string_view release_csp;
  UpdaterConfig updater;
};

struct AppContext {
  AppConfig config;
  assets::AssetTable assets;

  // The release policy with the bundle's hash sources added to script-src.
  std::string page_csp() const;
};

AppContext build_app_context(assets::AssetTable assets);

}  // namespace kestrune::app
