// The stored analyzer runs: "{id}.json" with the whole run and "{id}.sum.json" with its summary in one flat
// folder, the ten newest by "finished" kept, each run read back by its id or as "latest".
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::analyzer {

inline constexpr std::size_t kept_runs = 10;

// "m" and at most 38 ASCII digits: the only ids that name a file, so no id leaves the folder.
bool valid_run_id(std::string_view id);
std::optional<std::filesystem::path> run_file_path(const std::filesystem::path& folder, std::string_view id);
std::optional<std::filesystem::path> summary_file_path(const std::filesystem::path& folder, std::string_view id);

// Newest "finished" first; a summary without an integer "finished" after every one with it; stable.
void sort_runs_by_finished(std::vector<boost::json::value>& summaries);
// The parsed summaries of the folder, newest first; none for a folder that does not read.
std::vector<boost::json::value> analyzer_runs(const std::filesystem::path& folder);

// Writes the run and its summary, each to a temporary name first and renamed over the old file, so a crash
// leaves no half file that reads as a run; then deletes the runs past the ten newest, silently. Fails with
// "bad run id" for a run whose "run_id" names no file, else with the failing step's system error.
std::expected<void, std::string> save_analyzer_run(const std::filesystem::path& folder, const boost::json::value& run);
// The same with the run and its summary already written as JSON text, the run's id given apart.
std::expected<void, std::string> save_analyzer_run(const std::filesystem::path& folder, std::string_view id,
                                                   std::string_view run_text, std::string_view summary_text);

// The id itself, or for "latest" the newest summary's "run_id"; none when there is no such text.
std::optional<std::string> resolve_run_id(const std::filesystem::path& folder, std::string_view id);
// The run of that id, or of the newest summary for "latest"; none for a missing or unreadable file.
std::optional<boost::json::value> load_analyzer_run(const std::filesystem::path& folder, std::string_view id);

}  // namespace kestrune::analyzer
