/*
 * Takes in the JSON answers that come back for coins, finds each coin by its file's stem, and
 * updates its stage, dates and approval. Results are applied before reviews, so a review that
 * arrives along with a result works on the schedule just read. Files are removed after reading,
 * whether or not they could be used. When at least one coin changed, the state is stamped and
 * saved and the unlocks are passed on as events; otherwise none of that happens.
 */
#include "unlock_docs/result_import.hpp"

#include <filesystem>
#include <optional>

#include "feeds/feed_hub.hpp"
#include "platform/folder_files.hpp"
#include "readers/news_text.hpp"
#include "types/clock.hpp"
#include "types/white_space.hpp"
#include "unlock_docs/doc_unlocks.hpp"
#include "unlocks/unlocks.hpp"

namespace kestrune::unlock_docs {
namespace {

// The coin keys of the folder's "json" files, with their paths.
std::vector<std::pair<std::string, std::filesystem::path>> json_files(const std::vector<std::filesystem::path>& names,
                                                                      const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::filesystem::path>> out;
  for (const auto& name : names) {
    if (name.extension() == ".json") {
      out.emplace_back(name.stem().string(), folder / name);
    }
  }
  return out;
}

std::expected<Schedule, std::string> read_result(const std::filesystem::path& file) {
  auto text = platform::read_file_capped(file, max_folder_file_bytes);
  if (!text) {
    return std::unexpected(std::move(text.error()));
  }
  return read_schedule_text(*text);
}

// Unlike a failed result, whose error reaches the coin's note, a review that can't be read or
// parsed comes back empty and its error is dropped.
std::optional<Verdict> read_review(const std::filesystem::path& file) {
  auto text = platform::read_file_capped(file, max_folder_file_bytes);
  if (!text) {
    return std::nullopt;
  }
  auto verdict = read_verdict_text(*text);
  return verdict ? std::optional<Verdict>(std::move(*verdict)) : std::nullopt;
}

void apply_result(DocCoin& coin, std::expected<Schedule, std::string> outcome, std::int64_t now_ms) {
  if (!outcome) {
    // A failed reading changes the stage and note alone: the earlier schedule, unlocks, approval
    // and read_hash stay as they were.
    coin.stage = "error";
    coin.note = std::string(unreadable_result_note) + outcome.error();
    return;
  }
  // Derived before the schedule is moved into the coin, and held apart so they can be compared
  // with the old unlocks below.
  auto entries = derive_doc_unlocks(coin, *outcome, now_ms);
  auto [stage, note] = schedule_verdict(coin.tge.has_value(), *outcome);
  coin.stage = std::move(stage);
  coin.note = std::move(note);
  // An approval holds only for the dates and amounts it approved.
  if (entries != coin.unlocks && coin.status == "ok") {
    coin.status.clear();
  }
  coin.unlocks = std::move(entries);
  coin.schedule = std::move(*outcome);
  coin.read_hash = coin.hash;
  coin.read_at = now_ms;
}

void apply_verdict(DocCoin& coin, const Verdict& verdict, std::int64_t now_ms) {
  // The launch date comes first, since the unlocks and the note about a missing date are worked
  // out from the coin that holds it. A date that parse_day refuses leaves the old one in place.
  if (verdict.tge) {
    const auto trimmed = types::trim_white_space(*verdict.tge);
    if (parse_day(trimmed)) {
      coin.tge = std::string(trimmed);
    }
  }
  if (coin.schedule) {
    coin.unlocks = derive_doc_unlocks(coin, *coin.schedule, now_ms);
    auto [stage, note] = schedule_verdict(coin.tge.has_value(), *coin.schedule);
    coin.stage = std::move(stage);
    coin.note = std::move(note);
  }
  // An empty status withdraws an earlier decision; a word other than "ok" and "no" is ignored,
  // though the review's note is still taken.
  if (verdict.status == "ok" || verdict.status == "no" || verdict.status.empty()) {
    coin.status = verdict.status;
  }
  coin.review_note = verdict.note;
}

// Applies a file to the coin and tells whether what the coin holds changed. The time it was read alone is no
// change: a file that could not be removed is read again on every call, and must not save and publish each time.
template <class Apply>
bool apply_changes(DocCoin& coin, Apply apply) {
  const DocCoin before = coin;
  apply(coin);
  DocCoin compared = coin;
  compared.read_at = before.read_at;
  if (compared == before) {
    // Puts back the old read_at as well, so an unchanged file leaves no trace in the coin.
    coin = before;
    return false;
  }
  return true;
}

std::size_t import_reviews(UnlockDocs& docs, const std::filesystem::path& folder, std::int64_t now_ms) {
  const auto names = platform::folder_entries(folder);
  if (!names) {
    return 0;
  }
  std::size_t count = 0;
  for (const auto& [key, file] : json_files(*names, folder)) {
    const auto verdict = read_review(file);
    // Removed before it is applied, so a review that is unreadable or names an unknown coin is
    // normally not tried again.
    platform::remove_file(file);
    if (!verdict) {
      continue;
    }
    count += docs.with_docs([&](DocsState& state) -> std::size_t {
      const auto coin = state.coins.find(key);
      if (coin == state.coins.end()) {
        return 0;
      }
      return apply_changes(coin->second, [&](DocCoin& held) { apply_verdict(held, *verdict, now_ms); }) ? 1 : 0;
    });
  }
  return count;
}

}  // namespace

StageNote schedule_verdict(bool has_launch_date, const Schedule& schedule) {
  // A schedule marked found but without groups still counts as "none". With groups, one date from
  // any source is enough: no launch date, no tge_date and one dated group out of three gives
  // "read" with an empty note.
  if (schedule.found && !schedule.groups.empty()) {
    const bool group_dated =
        std::ranges::any_of(schedule.groups, [](const Group& group) { return group.start_date.has_value(); });
    const bool dated = has_launch_date || schedule.tge_date.has_value() || group_dated;
    return {"read", dated ? std::string() : std::string(no_launch_date_note)};
  }
  return {"none", schedule.reason.empty() ? std::string(no_schedule_note) : schedule.reason};
}

std::size_t import_results(UnlockDocs& docs, feeds::FeedHub& hub, unlocks::Unlocks& unlocks,
                           const std::filesystem::path& folder) {
  const auto results = folder / "results";
  const auto names = platform::folder_entries(results);
  if (!names) {
    return 0;
  }
  std::size_t count = 0;
  for (const auto& [key, file] : json_files(*names, results)) {
    auto outcome = read_result(file);
    enum class Applied { unknown_coin, unchanged, changed };
    const auto applied = docs.with_docs([&](DocsState& state) {
      const auto coin = state.coins.find(key);
      if (coin == state.coins.end()) {
        return Applied::unknown_coin;
      }
      const bool changed = apply_changes(coin->second, [&](DocCoin& held) {
        apply_result(held, std::move(outcome), hub.clock().now_ms());
      });
      return changed ? Applied::changed : Applied::unchanged;
    });
    platform::remove_file(file);
    if (applied == Applied::unknown_coin) {
      continue;
    }
    // For a known coin the bundle has been answered, even if by an unreadable result, so both
    // inbox files go; for an unknown coin they stay.
    platform::remove_file(folder / "inbox" / (key + ".md"));
    platform::remove_file(folder / "inbox" / (key + ".pdf"));
    count += applied == Applied::changed ? 1 : 0;
  }
  count += import_reviews(docs, folder / "reviews", hub.clock().now_ms());
  if (count == 0) {
    return 0;
  }
  // The stamp is set ahead of save, so the state already carries the new time when it is saved.
  docs.with_docs([&](DocsState& state) { state.last_read = hub.clock().now_ms(); });
  docs.save(hub);
  docs.with_docs([&](DocsState& state) { unlocks.set_doc_events(hub, collect_doc_unlocks(state.coins)); });
  return count;
}

}  // namespace kestrune::unlock_docs
