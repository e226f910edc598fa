/*
 * Deletes the data folder in two steps across a restart, with a marker file beside the folder
 * carrying the request. Both steps bring the folder to the same normal form, so the path written
 * by the command can match the one compared at the next start. The start-up step checks the folder
 * again before it deletes.
 */
#include "wipe/wipe.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "log/log.hpp"
#include "platform/folders.hpp"

namespace kestrune::wipe {
namespace {

constexpr std::string_view log_target = "kbw_lib::wipe";

// The folder's absolute form without "." and ".." parts or a trailing separator, for comparing and writing.
std::filesystem::path normal_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(folder, ec).lexically_normal();
  // A trailing separator leaves the file name empty: "/data/app/" becomes "/data/app" here, while
  // "/" stays as it is.
  if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  return absolute;
}

bool looks_like_data_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::exists(folder / "tallowmere.db", ec) || std::filesystem::exists(folder / "logs", ec);
}

std::optional<std::string> read_marker(const std::filesystem::path& marker) {
  std::ifstream in(marker, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Expects the normal form: the parent of "/data/app/" is "/data/app", which would put the marker
// inside the folder to be deleted.
std::filesystem::path wipe_marker_path(const std::filesystem::path& data_dir) {
  return data_dir.parent_path() / ".kestrune-wipe";
}

void run_pending_wipe(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& home) {
  // A relative or empty folder names the working folder's contents: never a wipe target.
  if (!data_dir.is_absolute()) {
    return;
  }
  const auto folder = normal_folder(data_dir);
  if (folder == folder.root_path()) {
    return;
  }
  const auto marker = wipe_marker_path(folder);
  std::error_code ec;
  if (!std::filesystem::exists(marker, ec)) {
    return;
  }
  const auto named = read_marker(marker);
  // A marker written for a sibling folder stays for that folder's next start.
  if (!named || std::filesystem::path(*named) != folder) {
    return;
  }
  // Even a matching marker does not suffice: the home folder, or one without either sign of
  // Kestrune data, is left alone and only logged.
  if ((home && folder == normal_folder(*home)) || !looks_like_data_folder(folder)) {
    log::warn(log_target, "not deleting {}: it does not look like a Kestrune data folder", folder.string());
  } else if (std::filesystem::remove_all(folder, ec); !ec) {
    log::info(log_target, "data folder deleted: {}", folder.string());
  } else if (std::filesystem::exists(folder)) {
    log::warn(log_target, "could not delete {}: {}", folder.string(), ec.message());
  }
  // The marker goes after a refusal or a failed deletion too, so a later start does not try again
  // unless asked anew.
  std::filesystem::remove(marker, ec);
}

std::expected<void, std::string> data_wipe_current(const FolderContext& context,
                                                   const std::function<void()>& restart) {
  auto data_dir = resolve_data_dir(context);
  if (!data_dir) {
    return std::unexpected(data_dir.error());
  }
  // This check and the one for the root refuse what the start-up step would pass over in silence,
  // so the user gets an error instead of a restart without effect.
  if (!data_dir->is_absolute()) {
    return std::unexpected(fmt::format("the data folder '{}' is not an absolute path", data_dir->string()));
  }
  const auto folder = normal_folder(*data_dir);
  if (folder == folder.root_path()) {
    return std::unexpected(std::string("no parent folder"));
  }
  // The marker must be in place before the restart; if it cannot be written, the program keeps
  // running and the error is returned.
  if (auto written = platform::write_file(wipe_marker_path(folder), folder.string()); !written) {
    return std::unexpected(fmt::format("cannot schedule the deletion: {}", written.error()));
  }
  restart();
  return {};
}

}  // namespace kestrune::wipe
