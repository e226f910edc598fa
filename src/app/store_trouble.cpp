/*
 * Reports why the market store could not be opened and, on request, renames it out of the way and
 * restarts the program. The recorded reason steers both commands: without one there is nothing to
 * report and the move is refused. The restart is asked for only after all the renames have
 * succeeded.
 */
#include "app/store_trouble.hpp"

#include <system_error>

#include <fmt/format.h>

#include "app/log/daily_file_sink.hpp"
#include "dispatch/app_handle.hpp"
#include "log/log.hpp"
#include "types/clock.hpp"

namespace kestrune::app {

namespace {

constexpr std::string_view store_log_target = "kbw_lib::store";

// "2026-12-28 17:54:56.258" as "20261228-175456", a file name's part.
std::string file_stamp(std::int64_t now_ms) {
  std::string stamp;
  // The first 19 characters end at the seconds, which drops ".258" from the example above.
  for (const char c : log::utc_timestamp_text(now_ms).substr(0, 19)) {
    if (c == ' ') {
      stamp += '-';
    } else if (c != '-' && c != ':') {
      stamp += c;
    }
  }
  return stamp;
}

}  // namespace

std::expected<std::filesystem::path, std::string> move_store_aside(const std::filesystem::path& file,
                                                                   std::int64_t now_ms) {
  auto kept = file;
  kept += fmt::format(".unopenable-{}", file_stamp(now_ms));
  std::error_code error;
  // A rename on POSIX silently replaces an existing target, so a store kept earlier under the same
  // second's stamp would be lost without this check.
  if (std::filesystem::exists(kept, error)) {
    return std::unexpected(fmt::format("cannot move the market store aside: {} is there already", kept.string()));
  }
  // The store goes first: if this fails, nothing has been moved yet.
  std::filesystem::rename(file, kept, error);
  if (error) {
    return std::unexpected(fmt::format("cannot move the market store {} aside: {}", file.string(), error.message()));
  }
  for (const std::string_view suffix : {"-wal", "-shm"}) {
    auto companion = file;
    companion += suffix;
    auto companion_kept = kept;
    // The suffix follows the stamp, as in "x.unopenable-20261228-175456-wal", because SQLite looks
    // for a log under the store's full name plus "-wal".
    companion_kept += suffix;
    if (!std::filesystem::exists(companion, error)) {
      continue;
    }
    std::filesystem::rename(companion, companion_kept, error);
    if (error) {
      // The store itself has already moved by now and is not moved back, so the message says where
      // it is.
      return std::unexpected(
          fmt::format("cannot move {} aside (the store is at {}): {}", companion.string(), kept.string(),
                      error.message()));
    }
  }
  return kept;
}

std::optional<std::string> store_trouble(const StoreTrouble& trouble) { return trouble.reason; }

std::expected<void, std::string> store_move_aside(const StoreTrouble& trouble, dispatch::AppHandle& app) {
  if (!trouble.reason) {
    return std::unexpected("the market store opened: it is not moved aside");
  }
  auto kept = move_store_aside(trouble.file, types::system_clock().now_ms());
  if (!kept) {
    return std::unexpected(std::move(kept.error()));
  }
  kestrune::log::warn(store_log_target, "market store moved aside to {}: starting on a fresh one", kept->string());
  app.restart();
  return {};
}

}  // namespace kestrune::app
