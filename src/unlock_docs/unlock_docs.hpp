// The finder's shared state: the stored coin records behind the state lock, the progress of a run behind its own
// lock, and the running and stop flags. No operation holds both locks; the state lock is taken before the unlock
// feed's, never after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>

#include "unlock_docs/doc_records.hpp"
#include "unlocks/price_match.hpp"

namespace kestrune::feeds {
class FeedHub;
}

namespace kestrune::store {
class Store;
}

namespace kestrune::unlock_docs {

inline constexpr std::string_view docs_key = "unlocks_docs";
// Where a stored text that no longer reads is kept before the next save replaces it.
inline constexpr std::string_view unreadable_docs_key = "unlocks_docs.unreadable";
inline constexpr std::string_view docs_target = "kbw_lib::feeds::unlock_docs";

// The stored state with every scheduled coin's entries derived again; absent is the empty state, and so is a
// text that does not read, which is first copied aside with a warning.
DocsState load_docs_state(store::Store& store, std::int64_t now_ms);

// The calendar's document entries at start: the approved coins of the stored state.
std::vector<unlocks::DocUnlock> stored_doc_unlocks(feeds::FeedHub& hub);

struct Progress {
  std::string phase;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string coin;
  std::string note;
  bool failed = false;  // the last run ended on the error in `note`
  bool operator==(const Progress&) const = default;
};

class UnlockDocs {
public:
  // `folder` is the work folder shared with the outside reading step (work_folder.hpp).
  UnlockDocs(DocsState docs, std::filesystem::path folder) : docs_(std::move(docs)), folder_(std::move(folder)) {}

  static std::shared_ptr<UnlockDocs> load(feeds::FeedHub& hub, std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  // Runs fn(docs) under the state lock.
  template <class Fn>
  decltype(auto) with_docs(Fn&& fn) {
    std::lock_guard lock(docs_mutex_);
    return std::forward<Fn>(fn)(docs_);
  }

  // Writes the state under the lock, then stores it; a failing store changes nothing.
  void save(feeds::FeedHub& hub);

  // Replaces the progress, then emits "unlock_docs" with {} so the window asks for the status.
  void set_progress(const feeds::FeedHub& hub, Progress progress);
  Progress progress() const;

  // The reply of the finder's commands, with its work folder; prices is the futures price snapshot.
  boost::json::object status(const unlocks::PriceMap& prices, std::int64_t now_ms);

  std::atomic<bool> running{false};
  std::atomic<bool> stop{false};

private:
  std::mutex docs_mutex_;
  DocsState docs_;
  const std::filesystem::path folder_;
  mutable std::mutex progress_mutex_;
  Progress progress_;
};

// One coin's row of the status reply.
boost::json::object coin_status_row(const DocCoin& coin, std::int64_t now_ms, const unlocks::PriceIndex& prices);

// How many bundles wait in the inbox: the entries whose extension is exactly "md".
std::int64_t inbox_count(const std::filesystem::path& inbox);

}  // namespace kestrune::unlock_docs
