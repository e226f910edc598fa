/*
 * Answers how the case pool and its download stand, and changes the pool on request. Clearing and
 * resetting each run as one database step and then build their answer through bt_pack_status in a
 * second step, so what other threads do between the two shows in it.
 */
#include "bt/pack/pack_commands.hpp"

#include <mutex>
#include <system_error>
#include <utility>

#include "bt/db/cases.hpp"
#include "bt/offline.hpp"

namespace kestrune::bt {
namespace {

std::uint64_t file_bytes(const std::filesystem::path& file) {
  // With an error_code the size query reports a missing file instead of throwing.
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

std::uint64_t replay_db_bytes(const std::filesystem::path& db_path) {
  auto wal = db_path;
  // Appends to the file name itself: "replay.db" becomes "replay.db-wal", where /= would name a
  // child of it.
  wal += "-wal";
  return file_bytes(db_path) + file_bytes(wal);
}

std::expected<PackStatus, std::string> bt_pack_status(AppState& state) {
  return state.db->step([&](db::Connection& conn) -> std::expected<PackStatus, std::string> {
    PackStatus status;
    // Locked inside the step, so the connection comes before the progress; code that holds the
    // progress must not enter a step, or the two could deadlock.
    const std::lock_guard lock(state.pack_progress_mutex);
    status.progress = state.pack_progress;
    auto majors = db::case_counts(conn, "majors");
    if (!majors) {
      return std::unexpected(std::move(majors.error()));
    }
    auto shitcoins = db::case_counts(conn, "shitcoins");
    if (!shitcoins) {
      return std::unexpected(std::move(shitcoins.error()));
    }
    status.majors = *majors;
    status.shitcoins = *shitcoins;
    status.offline = offline();
    status.db_bytes = replay_db_bytes(state.db_path);
    return status;
  });
}

std::expected<PackStatus, std::string> bt_pack_clear(AppState& state) {
  auto cleared = state.db->step([](db::Connection& conn) { return db::clear_cases(conn); });
  if (!cleared) {
    return std::unexpected(std::move(cleared.error()));
  }
  return bt_pack_status(state);
}

std::expected<PackStatus, std::string> bt_pack_reset_used(AppState& state) {
  auto reset = state.db->step([](db::Connection& conn) { return db::reset_used_cases(conn); });
  if (!reset) {
    return std::unexpected(std::move(reset.error()));
  }
  return bt_pack_status(state);
}

}  // namespace kestrune::bt
