/*
 * Carries out the commands of the unlock-document finder: showing its status, starting and
 * stopping a scan, and applying a user's review of a coin. Each command first gets the market
 * feed, the unlock calendar and the finder's state from the hub. A review changes the coin, then
 * the state is saved, the calendar's entries are rebuilt and an event is sent. Results waiting in
 * the work folder are imported before a status or calendar reply is built, so the reply already
 * contains them.
 */
#include "unlock_docs/docs_commands.hpp"

#include <algorithm>

#include "feeds/feed_hub.hpp"
#include "feeds/feed_state.hpp"
#include "net/web_url.hpp"
#include "types/white_space.hpp"
#include "unlock_docs/doc_unlocks.hpp"
#include "unlock_docs/result_import.hpp"
#include "unlock_docs/site_lists.hpp"
#include "unlock_docs/work_folder.hpp"
#include "unlocks/unlock_commands.hpp"
#include "unlocks/unlock_feed.hpp"
#include "unlocks/unlocks.hpp"

namespace kestrune::unlock_docs {
namespace {

// A new page puts a coin in one of these stages back into the queue; in any other stage the coin
// keeps its stage and note.
constexpr std::array<std::string_view, 5> requeued_stages{"full", "none", "error", "no_docs", "no_links"};

// A missing key and a value that is not a string, null included, both mean "leave this alone". An
// empty string is a real value: it clears the status or the launch date.
std::optional<std::string> review_text(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (value == nullptr || !value->is_string()) {
    return std::nullopt;
  }
  return std::string(value->get_string());
}

// Shared pointers, so whoever holds this keeps the three objects alive for as long as it works
// with them.
struct Started {
  std::shared_ptr<feeds::MarketFeed> market;
  std::shared_ptr<unlocks::Unlocks> unlocks;
  std::shared_ptr<UnlockDocs> docs;
};

// The market comes first because both cells are requested with it. The hub hands out untyped
// pointers, so each cast is right only while the start function set for that cell returns exactly
// this type; for the finder that is the one in install_unlock_docs.
Started start(feeds::FeedHub& hub) {
  auto market = hub.feeds().live(hub);
  auto unlocks = std::static_pointer_cast<unlocks::Unlocks>(hub.feeds().cell(hub, feeds::FeedCell::unlocks, market));
  auto docs = std::static_pointer_cast<UnlockDocs>(hub.feeds().cell(hub, feeds::FeedCell::unlock_docs, market));
  return {std::move(market), std::move(unlocks), std::move(docs)};
}

// An empty text removes the date, and an unreadable one is refused before the coin is touched. The
// date is stored as typed, without outer white space: "2025-03" stays so and is read as 1 March
// when dates are derived.
std::expected<void, std::string> apply_launch_date(DocCoin& coin, const std::string& typed, std::int64_t now_ms) {
  const auto trimmed = types::trim_white_space(typed);
  if (trimmed.empty()) {
    coin.tge.reset();
  } else if (!parse_day(trimmed)) {
    return std::unexpected(std::string("the date should look like 2025-03-14"));
  } else {
    coin.tge = std::string(trimmed);
  }
  // Must follow the change of the date above, because the derivation reads it from the coin. A
  // coin without a schedule ends up with no entries and keeps its stage and note.
  coin.unlocks = coin.schedule ? derive_doc_unlocks(coin, *coin.schedule, now_ms) : std::vector<unlocks::Manual>{};
  if (coin.schedule) {
    auto verdict = schedule_verdict(coin.tge.has_value(), *coin.schedule);
    coin.stage = std::move(verdict.stage);
    coin.note = std::move(verdict.note);
  }
  return {};
}

std::expected<void, std::string> add_page(DocCoin& coin, const std::string& typed) {
  const auto trimmed = std::string(types::trim_white_space(typed));
  const auto url = net::parse_web_url(trimmed);
  if (!url) {
    return std::unexpected(std::string("that is not a web address"));
  }
  if (url->scheme != "http" && url->scheme != "https") {
    return std::unexpected(std::string("only web pages can be added"));
  }
  if (is_data_provider(url->host)) {
    return std::unexpected(std::string(data_provider_refusal));
  }
  // Addresses are compared as text, so two spellings of the same page are both kept. An address
  // already in the list is not added twice, but still puts the coin back into the queue below.
  if (std::ranges::find(coin.user_urls, trimmed) == coin.user_urls.end()) {
    coin.user_urls.push_back(trimmed);
  }
  if (std::ranges::find(requeued_stages, coin.stage) != requeued_stages.end()) {
    coin.stage = "queued";
    coin.note = page_added_note;
  }
  return {};
}

// Applies the given parts in a fixed order: status, launch date, added page, dropped page. An
// address both added and dropped in one review is therefore gone at the end.
std::expected<void, std::string> change_coin(DocCoin& coin, const Review& review, std::int64_t now_ms) {
  if (review.status) {
    // "ok" approves, "no" rejects and an empty text takes the decision back. A new decision also
    // clears the note that belonged to the earlier one.
    if (*review.status != "ok" && *review.status != "no" && !review.status->empty()) {
      return std::unexpected(std::string("bad status"));
    }
    coin.status = *review.status;
    coin.review_note.clear();
  }
  if (review.tge) {
    if (auto applied = apply_launch_date(coin, *review.tge, now_ms); !applied) {
      return applied;
    }
  }
  if (review.add_url) {
    if (auto added = add_page(coin, *review.add_url); !added) {
      return added;
    }
  }
  if (review.drop_url) {
    // Needs the exact stored text, since nothing is trimmed here; an address that is not in the
    // list changes nothing.
    std::erase(coin.user_urls, *review.drop_url);
  }
  return {};
}

}  // namespace

// Only the coin is required. A value that is not an object gets the same "no coin" error as an
// object without one.
std::expected<Review, std::string> read_review(const boost::json::value& value) {
  const auto* object = value.if_object();
  const auto coin = object ? review_text(*object, "coin") : std::nullopt;
  if (!coin) {
    return std::unexpected(std::string("no coin"));
  }
  return Review{.coin = *coin,
                .status = review_text(*object, "status"),
                .tge = review_text(*object, "tge"),
                .add_url = review_text(*object, "add_url"),
                .drop_url = review_text(*object, "drop_url")};
}

// An unknown coin returns its error before anything is saved or announced. The event comes last,
// so a listener that asks again on receiving it finds the saved state and the new calendar
// entries.
std::expected<void, std::string> apply_review(UnlockDocs& docs, feeds::FeedHub& hub, unlocks::Unlocks& unlocks,
                                              const Review& review) {
  const auto changed = docs.with_docs([&](DocsState& state) -> std::expected<void, std::string> {
    const auto coin = state.coins.find(review.coin);
    if (coin == state.coins.end()) {
      return std::unexpected(std::string("no such coin in the list"));
    }
    return change_coin(coin->second, review, hub.clock().now_ms());
  });
  if (!changed) {
    return changed;
  }
  docs.save(hub);
  // The whole list is collected again instead of patched, because a review can add or remove all
  // of a coin's entries, or move their dates.
  docs.with_docs([&](DocsState& state) { unlocks.set_doc_events(hub, collect_doc_unlocks(state.coins)); });
  hub.emit("unlock_docs", boost::json::object{});
  return {};
}

std::expected<void, std::string> run_step(std::string_view step, FinderDeps deps) {
  if (step != "find") {
    return std::unexpected(std::string("unknown step"));
  }
  // The exchange tests and claims the flag in one step, so two calls at the same moment cannot
  // both start a scan.
  if (deps.docs->running.exchange(true)) {
    return std::unexpected(std::string("a scan is already running"));
  }
  // Cleared only after the claim: a refused second call must not wipe out a stop meant for the
  // scan that is running.
  deps.docs->stop.store(false);
  // Read out first because the dependencies are moved into the task. The task gets a plain pointer
  // to the hub, so the hub must outlive it.
  auto* hub = deps.hub;
  hub->spawn(finder_task(std::move(deps)));
  return {};
}

// Only registers how the state is loaded; the loading itself happens when the hub starts the cell.
// The returned object must be an UnlockDocs, as start casts it back to that.
void install_unlock_docs(feeds::FeedState& feeds, const std::filesystem::path& data_dir) {
  feeds.set_start(feeds::FeedCell::unlock_docs,
                  [folder = unlock_docs_work_folder(data_dir)](
                      feeds::FeedHub& hub, const std::shared_ptr<feeds::MarketFeed>&) -> std::shared_ptr<void> {
                    return UnlockDocs::load(hub, folder);
                  });
}

std::shared_ptr<UnlockDocs> unlock_docs_state(feeds::FeedHub& hub) { return start(hub).docs; }

void import_waiting_results(feeds::FeedHub& hub) {
  const auto started = start(hub);
  import_results(*started.docs, hub, *started.unlocks, started.docs->folder());
}

// The import comes first because it can change the entries that the calendar reply is built from.
boost::json::object feeds_unlocks(feeds::FeedHub& hub) {
  import_waiting_results(hub);
  return unlocks::feeds_unlocks(hub);
}

// Also the reply of the run, stop and review commands, so each of them returns the state after its
// own change.
boost::json::object feeds_unlock_docs_get(feeds::FeedHub& hub) {
  const auto started = start(hub);
  import_results(*started.docs, hub, *started.unlocks, started.docs->folder());
  return started.docs->status(unlocks::futures_prices_snapshot(*started.market), hub.clock().now_ms());
}

std::expected<boost::json::object, std::string> feeds_unlock_docs_run(feeds::FeedHub& hub, std::string step) {
  const auto started = start(hub);
  // The client is obtained before run_step claims the running flag, so a failure here leaves no
  // scan marked as running.
  auto client = docs_http_client();
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  auto ran = run_step(step, {.hub = &hub,
                             .docs = started.docs,
                             .unlocks = started.unlocks,
                             .market = started.market,
                             .client = std::move(*client),
                             .folder = started.docs->folder()});
  if (!ran) {
    return std::unexpected(std::move(ran.error()));
  }
  return feeds_unlock_docs_get(hub);
}

// Only asks the scan to stop and does not wait for its end. With no scan running the flag stays
// set without effect on the next one, since run_step clears it.
boost::json::object feeds_unlock_docs_stop(feeds::FeedHub& hub) {
  start(hub).docs->stop.exchange(true);
  return feeds_unlock_docs_get(hub);
}

std::expected<boost::json::object, std::string> feeds_unlock_docs_review(feeds::FeedHub& hub,
                                                                         const boost::json::value& review) {
  // The request is checked before the feeds are fetched, so a malformed review starts nothing.
  auto read = read_review(review);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  const auto started = start(hub);
  if (auto applied = apply_review(*started.docs, hub, *started.unlocks, *read); !applied) {
    return std::unexpected(std::move(applied.error()));
  }
  return feeds_unlock_docs_get(hub);
}

}  // namespace kestrune::unlock_docs
