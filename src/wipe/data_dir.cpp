/*
 * Gathers the environment and folders of the process, then picks the data folder from them in a
 * fixed order. Resolving is not a pure lookup: without the environment variable it may create the
 * portable folder and writes a probe file there.
 */
#include "wipe/data_dir.hpp"

#include <system_error>

#include "platform/folders.hpp"

namespace kestrune::wipe {
namespace {

std::optional<std::filesystem::path> writable_portable_dir(const FolderContext& context) {
  if (!context.executable || !context.executable->has_parent_path()) {
    return std::nullopt;
  }
  const auto candidate = context.executable->parent_path() / "kestrune-data";
  std::error_code ec;
  std::filesystem::create_directories(candidate, ec);
  if (ec) {
    return std::nullopt;
  }
  // A folder that already exists gives no error above even when it is read-only, so only a real
  // write settles it.
  const auto probe = candidate / ".write-test";
  if (!platform::write_file(probe, "x")) {
    return std::nullopt;
  }
  std::filesystem::remove(probe, ec);
  return candidate;
}

}  // namespace

FolderContext FolderContext::from_process(std::string_view app_identifier) {
  auto home = platform::home_dir();
  return FolderContext{
      .env_data_dir = platform::env("KESTRUNE_DATA_DIR"),
      .env_bt_db = platform::env("KESTRUNE_BT_DB"),
      .executable = platform::executable_path(),
      .user_data_dir = platform::user_data_dir(app_identifier),
      .home = home ? std::optional(*home) : std::nullopt,
  };
}

std::expected<std::filesystem::path, std::string> resolve_data_dir(const FolderContext& context) {
  // Taken as it stands, relative or empty too; callers that need an absolute path must check.
  if (context.env_data_dir) {
    return std::filesystem::path(*context.env_data_dir);
  }
  if (auto portable = writable_portable_dir(context)) {
    return *portable;
  }
  return context.user_data_dir;
}

}  // namespace kestrune::wipe
