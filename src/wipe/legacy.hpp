// Older data folders the user can delete (the XDG folder when the data lives elsewhere, and the sibling
// application's folder), folder sizes, and the data_info and data_wipe_legacy command bodies.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "wipe/data_dir.hpp"

namespace kestrune::wipe {

std::vector<std::filesystem::path> list_legacy_data_dirs(const FolderContext& context);
// True when the candidate exists and neither it nor the current folder is, or lies inside, the other.
bool is_distinct_legacy_dir(const std::filesystem::path& current, const std::filesystem::path& candidate);
// Bytes of the files under the path; links are not followed and count 0, unreadable entries count 0.
std::uint64_t dir_size(const std::filesystem::path& path);

// {"current": {"path", "bytes"}, "legacy": [{"path", "bytes"}, ...]}
std::expected<boost::json::object, std::string> data_info(const FolderContext& context);
// The deleted folders' paths; stops at the first folder that cannot be deleted.
std::expected<boost::json::array, std::string> data_wipe_legacy(const FolderContext& context);

}  // namespace kestrune::wipe
