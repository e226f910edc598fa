// The downloaded package on its way to replace the executable: a temporary file in the executable's own folder,
// so that the final step is one rename on one file system. Until it is installed the file is removed with
// its owner, so a failed or abandoned update leaves nothing behind.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrune::update {

class PackageFile {
public:
  // The error is the system's text ("Permission denied") with the folder.
  static std::expected<PackageFile, std::string> create_beside(const std::filesystem::path& executable);

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&&) = delete;
  ~PackageFile();

  std::expected<void, std::string> append(std::string_view bytes);
  // Makes the file executable (0755) and flushes it to disk; nothing is appended after this.
  std::expected<void, std::string> seal();
  // Renames the sealed file over `executable` and syncs the folder; after this the file is no longer ours.
  std::expected<void, std::string> install_over(const std::filesystem::path& executable);

  // Removes the file now, not only with its owner, so that nothing is left once a failure is answered.
  void discard();

  const std::filesystem::path& path() const { return path_; }

private:
  PackageFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void close_fd();

  int fd_ = -1;
  std::filesystem::path path_;  // empty once installed or moved from
};

}  // namespace kestrune::update
