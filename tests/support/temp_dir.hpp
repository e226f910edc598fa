// A fresh folder under the system's temporary folder, deleted with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrune::testing {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// Writes the bytes, creating missing parent folders.
void write_text(const std::filesystem::path& file, std::string_view bytes);
std::string read_text(const std::filesystem::path& file);

}  // namespace kestrune::testing
