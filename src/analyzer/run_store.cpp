/*
 * Keeps analyzer runs as pairs of files in one folder, the full run and its summary, both named
 * after the run id. Saving writes the pair and then removes the runs beyond kept_runs, in order of
 * finish time taken from the summaries. Loading resolves "latest" through that same order and
 * reads the full file. Paths come from one id check, so an id that fails it reaches no file.
 */
#include "analyzer/run_store.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "analyzer/run_summaries.hpp"
#include "platform/folders.hpp"
#include "types/json_write.hpp"

namespace kestrune::analyzer {
namespace {

// The "m" and up to 38 digits.
constexpr std::size_t max_run_id_chars = 39;

std::optional<std::int64_t> finished_of(const boost::json::value& summary) {
  const auto* object = summary.if_object();
  if (!object) {
    return std::nullopt;
  }
  const auto* finished = object->if_contains("finished");
  if (!finished) {
    return std::nullopt;
  }
  if (finished->is_int64()) {
    return finished->get_int64();
  }
  return std::nullopt;  // a float, a text or an unsigned integer past int64 has no usable time
}

// The pointer refers into value and is valid only as long as value is; null means no object, no
// such member or no text.
const boost::json::string* run_id_of(const boost::json::value& value) {
  const auto* object = value.if_object();
  if (!object) {
    return nullptr;
  }
  const auto* id = object->if_contains("run_id");
  return id ? id->if_string() : nullptr;
}

// The text under a temporary name beside the file, then renamed over it.
std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view text) {
  // The temporary file sits in the same folder so that the rename stays within one file system. A
  // failed write therefore leaves the earlier file as it was.
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  if (auto written = platform::write_file(temporary, text); !written) {
    return std::unexpected(fmt::format("cannot write {}: {}", temporary.string(), written.error()));
  }
  std::error_code ec;
  std::filesystem::rename(temporary, file, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return std::unexpected(fmt::format("cannot write {}: {}", file.string(), ec.message()));
  }
  return {};
}

}  // namespace

bool valid_run_id(std::string_view id) {
  // With only digits after the "m", an id can hold no separator or dot, so a path built from it
  // stays directly inside the folder.
  return !id.empty() && id.size() <= max_run_id_chars && id.front() == 'm' &&
         std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::filesystem::path> run_file_path(const std::filesystem::path& folder, std::string_view id) {
  if (!valid_run_id(id)) {
    return std::nullopt;
  }
  return folder / fmt::format("{}.json", id);
}

std::optional<std::filesystem::path> summary_file_path(const std::filesystem::path& folder, std::string_view id) {
  if (!valid_run_id(id)) {
    return std::nullopt;
  }
  return folder / fmt::format("{}.sum.json", id);
}

void sort_runs_by_finished(std::vector<boost::json::value>& summaries) {
  std::ranges::stable_sort(summaries, [](const boost::json::value& a, const boost::json::value& b) {
    const auto first = finished_of(a);
    const auto second = finished_of(b);
    // Summaries without a usable time go last and keep their order among themselves: 50, none, 70
    // becomes 70, 50, none. Two such summaries compare as equal, which the sort requires.
    return first && (!second || *first > *second);
  });
}

std::vector<boost::json::value> analyzer_runs(const std::filesystem::path& folder) {
  auto summaries = analyzer_run_summaries(folder);
  sort_runs_by_finished(summaries);
  return summaries;
}

std::expected<void, std::string> save_analyzer_run(const std::filesystem::path& folder, const boost::json::value& run) {
  const auto* id_text = run_id_of(run);
  const auto* summary = run.is_object() ? run.get_object().if_contains("summary") : nullptr;
  // A missing run id is passed on as empty text and refused there as a bad id; a missing summary
  // is stored as null.
  return save_analyzer_run(folder, id_text ? std::string_view(*id_text) : std::string_view(), types::write_json(run),
                           types::write_json(summary ? *summary : boost::json::value(nullptr)));
}

std::expected<void, std::string> save_analyzer_run(const std::filesystem::path& folder, std::string_view id,
                                                   std::string_view run_text, std::string_view summary_text) {
  const auto run_file = run_file_path(folder, id);
  const auto summary_file = summary_file_path(folder, id);
  if (!run_file || !summary_file) {
    return std::unexpected(std::string("bad run id"));
  }
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
  }
  // The run goes first: if it cannot be written, the call returns before the summary is touched.
  if (auto written = replace_file(*run_file, run_text); !written) {
    return written;
  }
  if (auto written = replace_file(*summary_file, summary_text); !written) {
    return written;
  }
  // Listed after both writes, so the new run counts towards kept_runs. Runs without a usable
  // finish time sort last and are therefore the first to go.
  const auto runs = analyzer_runs(folder);
  for (std::size_t index = kept_runs; index < runs.size(); ++index) {
    const auto* old_id = run_id_of(runs[index]);
    if (!old_id) {
      continue;
    }
    for (const auto& file : {run_file_path(folder, *old_id), summary_file_path(folder, *old_id)}) {
      if (file) {
        // The result is not checked, as the new run is already stored and a leftover old file does
        // not make the save fail.
        std::filesystem::remove(*file, ec);
      }
    }
  }
  return {};
}

std::optional<std::string> resolve_run_id(const std::filesystem::path& folder, std::string_view id) {
  // Any other id is returned unchecked, so a caller that builds a path from it still needs
  // run_file_path to validate it.
  if (id != "latest") {
    return std::string(id);
  }
  const auto runs = analyzer_runs(folder);
  const auto* newest = runs.empty() ? nullptr : run_id_of(runs.front());
  if (!newest) {
    return std::nullopt;
  }
  return std::string(*newest);
}

// A bad id, an absent file and unreadable JSON all give none, so the caller cannot tell them
// apart.
std::optional<boost::json::value> load_analyzer_run(const std::filesystem::path& folder, std::string_view id) {
  const auto resolved = resolve_run_id(folder, id);
  if (!resolved) {
    return std::nullopt;
  }
  const auto file = run_file_path(folder, *resolved);
  if (!file) {
    return std::nullopt;
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  boost::system::error_code parse_error;
  // The overload with an error code reports malformed text through parse_error instead of
  // throwing.
  auto value = boost::json::parse(text, parse_error);
  if (parse_error) {
    return std::nullopt;
  }
  return value;
}

}  // namespace kestrune::analyzer
