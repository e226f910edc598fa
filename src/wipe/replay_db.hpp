// Where the replay trainer keeps its database: KESTRUNE_BT_DB when set, else the sibling replay application's
// file beside the data folder when there is one, else a file of its own in the data folder. The data-folder
// report asks the same question, so a folder the trainer reads is never offered for deletion.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wipe/data_dir.hpp"

namespace kestrune::wipe {

inline constexpr std::string_view sibling_app_identifier = "dev.ambrel.plotwinder";
inline constexpr std::string_view own_replay_db_file = "backtest.sqlite";

// True when KESTRUNE_BT_DB is unset and "replay.sqlite" in the sibling's folder of the data folder's parent is a
// regular file (a folder or a link does not count); false too when the data folder has no parent. Opens nothing.
bool replay_db_path(const FolderContext& context, const std::filesystem::path& data_dir);

// KESTRUNE_BT_DB unchanged (also empty); else the data folder is created with its parents (a failure is
// "{folder}: {reason}") and the sibling's file or data_dir / "backtest.sqlite" is the answer.
std::expected<std::filesystem::path, std::string> choose_replay_db(const std::optional<std::string>& env_bt_db,
                                                                   const std::filesystem::path& data_dir);

}  // namespace kestrune::wipe
