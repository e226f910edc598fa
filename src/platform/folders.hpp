// Where this user's files live on Linux: the running executable, the XDG data, desktop and Downloads folders, the runtime
// folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::platform {

// The value of an environment variable; set but empty is an empty text, unset is nullopt.
std::optional<std::string> env(const char* name);

std::expected<std::filesystem::path, std::string> executable_path();
// The user's home folder: $HOME, else the password database.
std::expected<std::filesystem::path, std::string> home_dir();
// $XDG_DATA_HOME (when absolute) or ~/.local/share, followed by the application identifier; not created here.
std::expected<std::filesystem::path, std::string> user_data_dir(std::string_view identifier);
// The user's desktop folder: $XDG_DESKTOP_DIR, else the XDG_DESKTOP_DIR line of user-dirs.dirs in
// $XDG_CONFIG_HOME or ~/.config ("$HOME/" expanded), else ~/Desktop. It must exist: exports are not written
// into a folder made up for them.
std::expected<std::filesystem::path, std::string> desktop_dir();
// The Downloads folder the same way, from XDG_DOWNLOAD_DIR and ~/Downloads; never created either.
std::expected<std::filesystem::path, std::string> downloads_dir();
// Replaces the file's content; the error names the reason ("Permission denied", "Is a directory").
std::expected<void, std::string> write_file(const std::filesystem::path& file, std::string_view bytes);

// $XDG_RUNTIME_DIR (when absolute), else /tmp/kestrune-<uid>.
std::filesystem::path runtime_dir();

}  // namespace kestrune::platform
