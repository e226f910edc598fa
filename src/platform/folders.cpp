/*
 * Works out the user's folders from environment variables, with fallbacks below the home folder,
 * and writes whole files. A variable that has to hold an absolute path is passed over when it is
 * empty or relative, so the next source is tried. The desktop and Downloads folders share one
 * lookup and must exist, while the data and runtime folders are just named.
 */
#include "platform/folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace kestrune::platform {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) {
    return std::nullopt;
  }
  // Copied, because a later change of the environment may invalidate the pointer from getenv.
  return std::string(value);
}

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return std::unexpected(fmt::format("cannot read /proc/self/exe: {}", ec.message()));
  }
  return path;
}

// An empty HOME counts as unset and leads on to the password database entry of the real user id.
std::expected<std::filesystem::path, std::string> home_dir() {
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home);
  }
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return std::filesystem::path(entry->pw_dir);
  }
  return std::unexpected(std::string("cannot determine the home folder: HOME is not set"));
}

std::expected<std::filesystem::path, std::string> user_data_dir(std::string_view identifier) {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    // The identifier must be a relative name, since joining an absolute path would replace the
    // base folder.
    return std::filesystem::path(*xdg) / identifier;
  }
  auto home = home_dir();
  if (!home) {
    return std::unexpected(fmt::format("cannot determine the user's data folder: {}", home.error()));
  }
  return *home / ".local" / "share" / identifier;
}

namespace {

// The KEY="..." line of a user-dirs.dirs file, with a leading "$HOME" replaced; none without one.
std::optional<std::filesystem::path> dir_from_user_dirs(const std::filesystem::path& file, std::string_view key,
                                                        const std::filesystem::path& home) {
  // A file that cannot be opened yields no lines, so the caller falls back just as for a missing
  // key.
  std::ifstream in(file);
  const std::string prefix = fmt::format("{}=\"", key);
  for (std::string line; std::getline(in, line);) {
    // The length test rejects a line that stops at the opening quote; that quote would otherwise
    // pass for the closing one and the length below would wrap around.
    if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"') {
      continue;
    }
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    if (value.starts_with("$HOME")) {
      value = home.string() + value.substr(5);
    }
    // A value that is still relative is skipped and the search goes on; the first absolute one
    // wins.
    if (std::filesystem::path(value).is_absolute()) {
      return std::filesystem::path(value);
    }
  }
  return std::nullopt;
}

// $KEY, else its user-dirs.dirs line, else ~/<fallback>; it must exist.
std::expected<std::filesystem::path, std::string> xdg_user_dir(const char* key, std::string_view fallback,
                                                               std::string_view label) {
  std::optional<std::filesystem::path> found;
  if (auto xdg = env(key); xdg && std::filesystem::path(*xdg).is_absolute()) {
    found = std::filesystem::path(*xdg);
  }
  if (!found) {
    // Needed even when XDG_CONFIG_HOME is set, both to expand $HOME in the file and for the
    // fallback.
    auto home = home_dir();
    if (!home) {
      return std::unexpected(fmt::format("cannot determine the {} folder: {}", label, home.error()));
    }
    auto config = env("XDG_CONFIG_HOME");
    const std::filesystem::path config_dir =
        config && std::filesystem::path(*config).is_absolute() ? std::filesystem::path(*config) : *home / ".config";
    found = dir_from_user_dirs(config_dir / "user-dirs.dirs", key, *home);
    if (!found) {
      found = *home / fallback;
    }
  }
  std::error_code ec;
  // A missing path, a plain file and a failed check all end in the same error, whichever source
  // named the folder.
  if (!std::filesystem::is_directory(*found, ec)) {
    return std::unexpected(fmt::format("the {} folder '{}' does not exist", label, found->string()));
  }
  return *found;
}

}  // namespace

std::expected<std::filesystem::path, std::string> desktop_dir() {
  return xdg_user_dir("XDG_DESKTOP_DIR", "Desktop", "desktop");
}

std::expected<std::filesystem::path, std::string> downloads_dir() {
  return xdg_user_dir("XDG_DOWNLOAD_DIR", "Downloads", "Downloads");
}

std::expected<void, std::string> write_file(const std::filesystem::path& file, std::string_view bytes) {
  // Existing content is cut off at this point, so a later failure leaves a partly written file.
  // The mode applies to a newly created file, less the umask.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    // A signal interrupted the call before anything was written, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      // The reason is taken before close, which may overwrite errno.
      const std::string reason = written < 0 ? std::strerror(errno) : "nothing written";
      ::close(fd);
      return std::unexpected(reason);
    }
    // write may accept part of the data: after 4 of 10 bytes the loop goes on with the remaining
    // 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  return {};
}

std::filesystem::path runtime_dir() {
  if (auto xdg = env("XDG_RUNTIME_DIR"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    return *xdg;
  }
  // The user id keeps users apart in the shared folder: user 1000 gets /tmp/kestrune-1000. The
  // folder is not created here.
  return fmt::format("/tmp/kestrune-{}", ::getuid());
}

}  // namespace kestrune::platform
