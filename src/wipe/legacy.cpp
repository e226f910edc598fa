/*
 * Finds leftover data folders, measures them and deletes them on request. The report and the
 * deletion both build the list anew through the same function, so they follow the same rules about
 * what may go. A folder counts as legacy only if it is separate from the one in use.
 */
#include "wipe/legacy.hpp"

#include <algorithm>
#include <system_error>

#include "wipe/replay_db.hpp"

namespace kestrune::wipe {
namespace {

// Leaves out the empty last part that a trailing separator gives, so "/a/b/" and "/a/b" yield the
// same list.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : path) {
    if (!part.empty()) {
      parts.push_back(part);
    }
  }
  return parts;
}

// Compares whole parts, not characters: "/data/app" is a prefix of "/data/app/logs" but not of
// "/data/app2".
bool starts_with(const std::vector<std::filesystem::path>& path, const std::vector<std::filesystem::path>& prefix) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

boost::json::object folder_report(const std::filesystem::path& folder) {
  return {{"path", folder.string()}, {"bytes", dir_size(folder)}};
}

}  // namespace

bool is_distinct_legacy_dir(const std::filesystem::path& current, const std::filesystem::path& candidate) {
  std::error_code ec;
  if (!std::filesystem::exists(candidate, ec) || current == candidate || current.native() == candidate.native()) {
    return false;
  }
  const auto current_parts = components(current);
  const auto candidate_parts = components(candidate);
  // An overlap in either direction rules the candidate out, since deleting it would take the
  // current data or a part of it. The comparison is by text and does not resolve links.
  return !starts_with(current_parts, candidate_parts) && !starts_with(candidate_parts, current_parts);
}

std::vector<std::filesystem::path> list_legacy_data_dirs(const FolderContext& context) {
  // With a folder set by hand, nothing is offered for deletion.
  if (context.env_data_dir) {
    return {};
  }
  const auto current = resolve_data_dir(context);
  if (!current || !context.user_data_dir) {
    return {};
  }
  std::vector<std::filesystem::path> legacy;
  const auto& user_dir = *context.user_data_dir;
  // Without a portable folder the current folder is this one, and the test leaves it out.
  if (is_distinct_legacy_dir(*current, user_dir)) {
    legacy.push_back(user_dir);
  }
  if (user_dir.has_parent_path()) {
    const auto sibling = user_dir.parent_path() / sibling_app_identifier;
    // The replay trainer reads the sibling application's database in place; its folder must then stay.
    if (!replay_db_path(context, *current) && is_distinct_legacy_dir(*current, sibling)) {
      legacy.push_back(sibling);
    }
  }
  return legacy;
}

std::uint64_t dir_size(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || std::filesystem::is_symlink(status)) {
    return 0;
  }
  if (std::filesystem::is_regular_file(status)) {
    const auto size = std::filesystem::file_size(path, ec);
    // On failure file_size gives the largest value of its type, which would spoil the sum.
    return ec ? 0 : size;
  }
  if (!std::filesystem::is_directory(status)) {
    return 0;
  }
  std::uint64_t total = 0;
  // An error while listing ends the loop and keeps the bytes counted so far.
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    total += dir_size(it->path());
  }
  return total;
}

std::expected<boost::json::object, std::string> data_info(const FolderContext& context) {
  const auto current = resolve_data_dir(context);
  if (!current) {
    return std::unexpected(current.error());
  }
  boost::json::array legacy;
  for (const auto& folder : list_legacy_data_dirs(context)) {
    legacy.push_back(folder_report(folder));
  }
  return boost::json::object{{"current", folder_report(*current)}, {"legacy", std::move(legacy)}};
}

std::expected<boost::json::array, std::string> data_wipe_legacy(const FolderContext& context) {
  const auto folders = list_legacy_data_dirs(context);
  if (folders.empty()) {
    return std::unexpected(std::string("no legacy data found"));
  }
  boost::json::array deleted;
  for (const auto& folder : folders) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // Folders deleted before this one stay deleted, though the answer is then only the error.
    if (ec) {
      return std::unexpected(fmt::format("{}: {}", folder.string(), ec.message()));
    }
    deleted.emplace_back(folder.string());
  }
  return deleted;
}

}  // namespace kestrune::wipe
