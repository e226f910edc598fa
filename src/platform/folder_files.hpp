// The plain files of a folder that another program fills: their names, their text up to a size cap, their removal.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::platform {

// The names of the folder's entries in listing order, entries that cannot be read left out; an error when the
// folder cannot be listed.
std::expected<std::vector<std::filesystem::path>, std::string> folder_entries(const std::filesystem::path& folder);

// The file's bytes; a file larger than max_bytes is not read and fails with "larger than {} bytes".
std::expected<std::string, std::string> read_file_capped(const std::filesystem::path& file, std::uint64_t max_bytes);

// Removes the file when it is there; failures are the caller's to ignore.
void remove_file(const std::filesystem::path& file);

}  // namespace kestrune::platform
