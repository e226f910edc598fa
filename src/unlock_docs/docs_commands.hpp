// The finder's four commands and the user's review of a coin: every answer is the status reply, built after
// the waiting results and reviews of the work folder were imported.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "unlock_docs/finder_run.hpp"
#include "unlock_docs/unlock_docs.hpp"

namespace kestrune::feeds {
class FeedState;
}

namespace kestrune::unlock_docs {

inline constexpr std::string_view data_provider_refusal =
    "that site is a third-party data provider (its terms do not allow reading it this way); add the project's own "
    "page";
inline constexpr std::string_view page_added_note = "page added: run Find docs again";

struct Review {
  std::string coin;
  std::optional<std::string> status;
  std::optional<std::string> tge;
  std::optional<std::string> add_url;
  std::optional<std::string> drop_url;
  bool operator==(const Review&) const = default;
};

// An object with a text "coin", else "no coin"; the other members count only as texts.
std::expected<Review, std::string> read_review(const boost::json::value& value);

// The review's changes in order, then one save, the calendar's document entries and the two events. The first
// failing step ends it with its message; the changes before it stay in memory.
std::expected<void, std::string> apply_review(UnlockDocs& docs, feeds::FeedHub& hub, unlocks::Unlocks& unlocks,
                                              const Review& review);

// Starts the finder task for the step "find" unless a run is going; returns at once.
std::expected<void, std::string> run_step(std::string_view step, FinderDeps deps);

// Gives the feed registry the finder's cell: the state loaded from the store on first use, working in the data
// folder's work folder.
void install_unlock_docs(feeds::FeedState& feeds, const std::filesystem::path& data_dir);
// The process's finder state.
std::shared_ptr<UnlockDocs> unlock_docs_state(feeds::FeedHub& hub);
// Imports what the reading step left in the work folder; for the unlock list's answer too.
void import_waiting_results(feeds::FeedHub& hub);

// The calendar list, with the schedules the reading step left since the last answer taken in first.
boost::json::object feeds_unlocks(feeds::FeedHub& hub);
boost::json::object feeds_unlock_docs_get(feeds::FeedHub& hub);
std::expected<boost::json::object, std::string> feeds_unlock_docs_run(feeds::FeedHub& hub, std::string step);
boost::json::object feeds_unlock_docs_stop(feeds::FeedHub& hub);
std::expected<boost::json::object, std::string> feeds_unlock_docs_review(feeds::FeedHub& hub,
                                                                         const boost::json::value& review);

}  // namespace kestrune::unlock_docs
