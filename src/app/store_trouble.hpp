// A market store this run could not open, as the desktop window's page hears of it: with a window the program
// runs on without the market hub, so the page says why and offers to move the file aside, kept and renamed,
// and restart on a fresh store.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune::dispatch {
class AppHandle;
}

namespace kestrune::app {

struct StoreTrouble {
  static constexpr std::string_view state_name = "store";
  std::filesystem::path file;
  std::optional<std::string> reason;  // none: the store opened
};

// Renames the file and the write-ahead log and shared-memory files beside it to "{name}.unopenable-{UTC
// stamp}[-wal|-shm]"; returns the file's new path. A missing companion file is no error.
std::expected<std::filesystem::path, std::string> move_store_aside(const std::filesystem::path& file,
                                                                   std::int64_t now_ms);

// The commands: why the store could not be opened (null when it opened), and the move aside, which restarts
// the program on success and so is never answered then.
std::optional<std::string> store_trouble(const StoreTrouble& trouble);
std::expected<void, std::string> store_move_aside(const StoreTrouble& trouble, dispatch::AppHandle& app);

}  // namespace kestrune::app
