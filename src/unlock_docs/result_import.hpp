// The import of what the outside reading step leaves in the work folder: schedule files in "results" and
// verdict files in "reviews", each named by its coin with the extension "json".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "unlock_docs/doc_records.hpp"
#include "unlock_docs/unlock_docs.hpp"

namespace kestrune::unlocks {
class Unlocks;
}

namespace kestrune::unlock_docs {

inline constexpr std::string_view no_launch_date_note =
    "schedule found but no launch date: type it in to get the unlock dates";
inline constexpr std::string_view no_schedule_note = "the pages give no vesting schedule";
inline constexpr std::string_view unreadable_result_note = "the result file could not be read: ";
// Larger folder files are not loaded.
inline constexpr std::uint64_t max_folder_file_bytes = 8u << 20;

struct StageNote {
  std::string stage;
  std::string note;
  bool operator==(const StageNote&) const = default;
};

// The judgement of a schedule: "read" when it has groups, else "none" with the reason.
StageNote schedule_verdict(bool has_launch_date, const Schedule& schedule);

// Imports every waiting result of the work folder, then every review; returns how many changed a known coin.
// When any did, the state is saved once and the calendar gets the approved coins' entries.
std::size_t import_results(UnlockDocs& docs, feeds::FeedHub& hub, unlocks::Unlocks& unlocks,
                           const std::filesystem::path& folder);

}  // namespace kestrune::unlock_docs
