/*
 * Lists, reads and removes files without throwing file system errors: listing and reading return
 * the error text, while removal drops it.
 */
#include "platform/folder_files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

namespace kestrune::platform {

std::expected<std::vector<std::filesystem::path>, std::string> folder_entries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) {
    return std::unexpected(ec.message());
  }
  std::vector<std::filesystem::path> out;
  for (auto entry = entries; entry != std::filesystem::directory_iterator(); entry.increment(ec)) {
    if (ec) {
      break;
    }
    out.push_back(entry->path().filename());
  }
  return out;
}

// Checks the cap after each chunk, so slightly more than max_bytes may be held before it fails; a
// file of exactly max_bytes passes.
std::expected<std::string, std::string> read_file_capped(const std::filesystem::path& file, std::uint64_t max_bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    return std::unexpected(std::strerror(errno));
  }
  std::string bytes;
  char chunk[65536];
  // The last, short read sets the fail state but still delivers bytes, hence the gcount test:
  // 70000 bytes arrive as 65536 and then 4464.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > max_bytes) {
      return std::unexpected(fmt::format("larger than {} bytes", max_bytes));
    }
  }
  if (in.bad()) {
    return std::unexpected(std::strerror(errno));
  }
  return bytes;
}

void remove_file(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

}  // namespace kestrune::platform
