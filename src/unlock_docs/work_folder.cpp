#include "unlock_docs/work_folder.hpp"

#include <mutex>
#include <optional>
#include <system_error>

namespace kestrune::unlock_docs {
namespace {

// Set once by the hub's set-up for the whole process, read by every import and status reply.
struct Recorded {
  std::mutex mutex;
  std::optional<std::filesystem::path> folder;
};

Recorded& recorded() {
  static Recorded instance;
  return instance;
}

}  // namespace

void set_unlock_docs_dir(const std::filesystem::path& data_dir) {
  auto& state = recorded();
  std::lock_guard lock(state.mutex);
  if (!state.folder) {
    state.folder = data_dir / "unlock-docs";
  }
}

std::filesystem::path unlock_docs_dir() {
  {
    auto& state = recorded();
    std::lock_guard lock(state.mutex);
    if (state.folder) {
      return *state.folder;
    }
  }
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  return (ec ? std::filesystem::path("/tmp") : temp) / "kestrune-unlock-docs";
}

}  // namespace kestrune::unlock_docs
