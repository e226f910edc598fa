/*
 * Decides which database file the replay trainer uses. The yes-or-no question and the actual
 * choice share one lookup of the sibling's file, so they agree on when that file is used.
 */
#include "wipe/replay_db.hpp"

#include <system_error>

#include <fmt/format.h>

namespace kestrune::wipe {
namespace {

std::optional<std::filesystem::path> sibling_replay_db(const std::filesystem::path& data_dir) {
  if (!data_dir.has_parent_path()) {
    return std::nullopt;
  }
  auto file = data_dir.parent_path() / sibling_app_identifier / "replay.sqlite";
  std::error_code ec;
  // Looks at the entry itself without following a link; a missing or unreadable entry is no
  // regular file either.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) {
    return std::nullopt;
  }
  return file;
}

}  // namespace

bool replay_db_path(const FolderContext& context, const std::filesystem::path& data_dir) {
  return !context.env_bt_db && sibling_replay_db(data_dir).has_value();
}

std::expected<std::filesystem::path, std::string> choose_replay_db(const std::optional<std::string>& env_bt_db,
                                                                   const std::filesystem::path& data_dir) {
  if (env_bt_db) {
    return std::filesystem::path(*env_bt_db);
  }
  // Comes before the lookup, so the data folder exists afterwards even when the sibling's file is
  // chosen.
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    return std::unexpected(fmt::format("{}: {}", data_dir.string(), ec.message()));
  }
  return sibling_replay_db(data_dir).value_or(data_dir / own_replay_db_file);
}

}  // namespace kestrune::wipe
