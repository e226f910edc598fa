// The commands that watch and keep the case pool: its status (the download's progress, the cases left per
// mode, the offline switch, the database's size), forgetting every case, and marking every case unused again.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "bt/pack_status.hpp"
#include "bt/state/app_state.hpp"

namespace kestrune::bt {

// The file and SQLite's "-wal" beside it; a file that is missing or unreadable counts 0.
std::uint64_t replay_db_bytes(const std::filesystem::path& db_path);

// Holds the connection, then the progress, while it copies and counts. Fails with the count's text.
std::expected<PackStatus, std::string> bt_pack_status(AppState& state);
// Every case of every mode goes; the downloaded history stays. Then the status.
std::expected<PackStatus, std::string> bt_pack_clear(AppState& state);
// Every case counts unused again. Then the status.
std::expected<PackStatus, std::string> bt_pack_reset_used(AppState& state);

}  // namespace kestrune::bt
