// Deleting the current data folder: the command writes a marker naming the folder and restarts, and the next
// start deletes that exact folder before anything opens a file in it.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "wipe/data_dir.hpp"

namespace kestrune::wipe {

// ".kestrune-wipe" in the data folder's parent; it holds the absolute path of the folder to delete.
std::filesystem::path wipe_marker_path(const std::filesystem::path& data_dir);

// At start-up, before the log opens. Deletes the data folder only when the marker names exactly this absolute
// folder, the folder is neither "/" nor the home folder and it holds "tallowmere.db" or "logs". Never fails.
void run_pending_wipe(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& home);

// Schedules the deletion of the current data folder and calls `restart`, which does not return in the program.
std::expected<void, std::string> data_wipe_current(const FolderContext& context, const std::function<void()>& restart);

}  // namespace kestrune::wipe
