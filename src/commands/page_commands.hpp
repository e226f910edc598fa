// The page's own small commands: its log lines, opening web links and the chart-image debug hook.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kestrune::platform {
class UrlLauncher;
}

namespace kestrune::commands {

// Writes "[js:{level}] {msg}" to standard error only, with CR and LF escaped; the daily log file never sees the
// page's lines.
void log_js(std::string level, std::string msg);

// Chart images are not saved in this version; both arguments are dropped.
std::expected<void, std::string> debug_save_png(std::string name, std::string b64);

// Only http:// and https:// links (lower-case schemes) without control characters reach the launcher.
bool is_openable_link(std::string_view url);
std::expected<void, std::string> open_url(platform::UrlLauncher& launcher, std::string url);

}  // namespace kestrune::commands
