#include "commands/page_commands.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "platform/url_launcher.hpp"

namespace kestrune::commands {

namespace {

// A browser on the network can send this text: a line break in it must not forge a line of its own.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void log_js(std::string level, std::string msg) {
  fmt::print(stderr, "[js:{}] {}\n", one_line(level), one_line(msg));
}

std::expected<void, std::string> debug_save_png(std::string /*name*/, std::string /*b64*/) {
  return std::unexpected(std::string("debug only"));
}

bool is_openable_link(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return false;
  }
  // The handler gets the link as one argument, but a line break or other control byte has no place in a link and
  // could still mislead the program that receives it.
  return std::none_of(url.begin(), url.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::expected<void, std::string> open_url(platform::UrlLauncher& launcher, std::string url) {
  if (!is_openable_link(url)) {
    return std::unexpected(std::string("only web links can be opened"));
  }
  return launcher.open(url);
}

}  // namespace kestrune::commands
