/*
 * Owns one temporary file through a descriptor and a path, each with its own empty state: -1 for
 * closed and an empty path for nothing to remove. The calls go in the order create_beside(),
 * append() as often as needed, seal(), install_over(). discard() may come at any point and be
 * repeated, and the destructor relies on that.
 */
#include "update/package_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace kestrune::update {
namespace {

constexpr mode_t executable_mode = 0755;

std::string system_text(int error) { return std::strerror(error); }

}  // namespace

std::expected<PackageFile, std::string> PackageFile::create_beside(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  // For /opt/app/tool the template is /opt/app/.tool.update-XXXXXX. mkostemp() overwrites the six
  // X in place, hence the writable, null-terminated copy below.
  std::string name_template = (folder / fmt::format(".{}.update-XXXXXX", executable.filename().string())).string();
  std::vector<char> name(name_template.begin(), name_template.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(fmt::format("cannot write the update into {}: {}", folder.string(), system_text(errno)));
  }
  return PackageFile(fd, std::filesystem::path(name.data()));
}

// The source is left with -1 and an empty path; otherwise its destructor would close and delete
// the file the new owner still uses.
PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}

PackageFile::~PackageFile() { discard(); }

void PackageFile::discard() {
  close_fd();
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

void PackageFile::close_fd() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::expected<void, std::string> PackageFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // write() may take fewer bytes than asked, so the loop drops what was taken and goes on with
    // the rest; an interrupted call is simply repeated.
    const auto written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return std::unexpected(fmt::format("cannot write {}: {}", path_.string(), system_text(errno)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> PackageFile::seal() {
  // Both calls need the open descriptor, so they come before the close. The flush must precede the
  // rename, or a crash could leave the executable's name on incomplete data.
  if (::fchmod(fd_, executable_mode) != 0 || ::fsync(fd_) != 0) {
    return std::unexpected(fmt::format("cannot finish {}: {}", path_.string(), system_text(errno)));
  }
  close_fd();
  return {};
}

std::expected<void, std::string> PackageFile::install_over(const std::filesystem::path& executable) {
  if (::rename(path_.c_str(), executable.c_str()) != 0) {
    return std::unexpected(
        fmt::format("cannot replace {}: {}", executable.string(), system_text(errno)));
  }
  // The temporary name no longer exists, and an empty path keeps discard() from trying to unlink
  // it.
  path_.clear();
  // The rename itself reaches the disk only with its folder.
  const int folder = ::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is no error, as the new executable is already in place.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return {};
}

}  // namespace kestrune::update
