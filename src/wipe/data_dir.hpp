// The choice of the data folder: KESTRUNE_DATA_DIR, else "kestrune-data" beside the executable when it can be
// written, else the user's XDG data folder of the application. Chosen anew on every call; nothing is cached.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::wipe {

// What the choice depends on, read from the process once so tests can supply their own.
struct FolderContext {
  std::optional<std::string> env_data_dir;  // KESTRUNE_DATA_DIR; set but empty counts as set
  std::optional<std::string> env_bt_db;     // KESTRUNE_BT_DB; set but empty counts as set
  std::expected<std::filesystem::path, std::string> executable;
  std::expected<std::filesystem::path, std::string> user_data_dir;
  std::optional<std::filesystem::path> home;

  static FolderContext from_process(std::string_view app_identifier);
};

std::expected<std::filesystem::path, std::string> resolve_data_dir(const FolderContext& context);

}  // namespace kestrune::wipe
