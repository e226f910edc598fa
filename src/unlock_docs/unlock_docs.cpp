/*
 * Loads, saves and reports the finder's coin records. At load the stored text is parsed and the
 * entries of scheduled coins are derived anew; save writes the records back under the same key. A
 * status reply is built from a copy of the records, so the state lock is held only for the
 * copying. Progress travels separately, under its own lock, and each change of it emits an event.
 */
#include "unlock_docs/unlock_docs.hpp"

#include <cmath>

#include <boost/json/array.hpp>

#include "feeds/feed_hub.hpp"
#include "log/log.hpp"
#include "platform/folder_files.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"
#include "unlock_docs/doc_unlocks.hpp"

namespace kestrune::unlock_docs {
namespace {

// Limits the listed rows only; the counts in the status row are not cut.
constexpr std::size_t upcoming_cap = 12;

boost::json::array text_array(const std::vector<std::string>& texts) {
  boost::json::array out;
  for (const auto& text : texts) {
    out.emplace_back(text);
  }
  return out;
}

// Takes the first twelve future entries in stored order. Past entries are skipped without using up
// the cap, and an entry due exactly at now_ms counts as past.
boost::json::array upcoming_unlocks(const DocCoin& coin, std::int64_t now_ms, double price) {
  boost::json::array out;
  for (const auto& entry : coin.unlocks) {
    if (out.size() == upcoming_cap) {
      break;
    }
    if (entry.ts <= now_ms) {
      continue;
    }
    boost::json::array allocs;
    for (const auto& alloc : entry.allocs) {
      allocs.push_back(
          boost::json::object{{"to", alloc.to}, {"cat", alloc.cat}, {"tokens", types::f64_value(alloc.tokens)}});
    }
    // For example, 5,000,000 tokens at a price of 0.4 with 200,000,000 circulating give usd
    // 2,000,000 and pct_circ 2.5. A circ of 0 gives null, which avoids the division.
    out.push_back(boost::json::object{
        {"ts", entry.ts},
        {"tokens", types::f64_value(entry.tokens)},
        {"usd", types::f64_value(price * entry.tokens)},
        {"pct_circ", coin.circ > 0 ? types::f64_value(entry.tokens / coin.circ * 100) : boost::json::value(nullptr)},
        {"allocs", std::move(allocs)}});
  }
  return out;
}

}  // namespace

DocsState load_docs_state(store::Store& store, std::int64_t now_ms) {
  const auto text = store.kv_get(std::string(docs_key));
  if (!text) {
    return {};
  }
  auto state = read_docs_state_text(*text);
  if (!state) {
    log::warn(docs_target, "stored unlock documents unreadable, kept under {}: {}", unreadable_docs_key,
              state.error());
    // docs_key itself is left alone, so until the next save each load meets the same text, warns
    // again and copies it again.
    store.kv_set(std::string(unreadable_docs_key), *text);
    return {};
  }
  // Derivation depends on now_ms, so it is repeated at load. A coin without a schedule keeps the
  // entries it was read with.
  for (auto& [key, coin] : state->coins) {
    if (coin.schedule) {
      coin.unlocks = derive_doc_unlocks(coin, *coin.schedule, now_ms);
    }
  }
  // The state sits inside a wrapper, so without the move this return would copy it.
  return std::move(*state);
}

// Reads the store directly and needs no UnlockDocs object; changes not yet saved do not show here.
std::vector<unlocks::DocUnlock> stored_doc_unlocks(feeds::FeedHub& hub) {
  return collect_doc_unlocks(load_docs_state(hub.market_store(), hub.clock().now_ms()).coins);
}

// Constructed in place, since the mutexes and atomics make the object neither copyable nor
// movable.
std::shared_ptr<UnlockDocs> UnlockDocs::load(feeds::FeedHub& hub, std::filesystem::path folder) {
  return std::make_shared<UnlockDocs>(load_docs_state(hub.market_store(), hub.clock().now_ms()), std::move(folder));
}

// Must not be called from inside with_docs: docs_mutex_ is not recursive. The lock covers only the
// writing of the text, so a slow store does not hold up other users of the records.
void UnlockDocs::save(feeds::FeedHub& hub) {
  std::string text;
  {
    std::lock_guard lock(docs_mutex_);
    text = write_docs_state(docs_);
  }
  hub.market_store().kv_set(std::string(docs_key), text);
}

// The lock is released before the emit, so whoever reacts to the event can call progress() at
// once.
void UnlockDocs::set_progress(const feeds::FeedHub& hub, Progress progress) {
  {
    std::lock_guard lock(progress_mutex_);
    progress_ = std::move(progress);
  }
  hub.emit("unlock_docs", boost::json::object{});
}

Progress UnlockDocs::progress() const {
  std::lock_guard lock(progress_mutex_);
  return progress_;
}

boost::json::object UnlockDocs::status(const unlocks::PriceMap& prices, std::int64_t now_ms) {
  // The lambda returns by value, so with_docs hands out a full copy. Returning a reference would
  // let the records be read after the lock is gone.
  auto docs = with_docs([](const DocsState& state) { return state; });
  const auto inbox = inbox_count(folder_ / "inbox");
  const unlocks::PriceIndex index(prices);
  boost::json::array coins;
  for (const auto& [key, coin] : docs.coins) {
    coins.push_back(coin_status_row(coin, now_ms, index));
  }
  const auto progress = this->progress();
  return boost::json::object{{"running", running.load()},
                             {"progress", boost::json::object{{"phase", progress.phase},
                                                              {"done", progress.done},
                                                              {"total", progress.total},
                                                              {"coin", progress.coin},
                                                              {"note", progress.note},
                                                              {"failed", progress.failed}}},
                             {"last_find", docs.last_find},
                             {"last_read", docs.last_read},
                             {"inbox", inbox},
                             {"folder", folder_.string()},
                             {"coins", std::move(coins)}};
}

// A matched futures price takes precedence over the coin's stored price, and usd values follow it.
// An empty symbol in the row means there was no match.
boost::json::object coin_status_row(const DocCoin& coin, std::int64_t now_ms, const unlocks::PriceIndex& prices) {
  const auto match = unlocks::find_futures_price(coin.coin, coin.price, prices);
  const double price = match ? match->price : coin.price;
  boost::json::array pages;
  for (const auto& page : coin.pages) {
    pages.push_back(page_value(page));
  }
  // Counts every future entry: with 20 of them the row lists 12 under "upcoming" while
  // "n_upcoming" says 20.
  std::int64_t upcoming_count = 0;
  for (const auto& entry : coin.unlocks) {
    upcoming_count += entry.ts > now_ms ? 1 : 0;
  }
  // "waiting" compares the two hashes: 9 against a read_hash of 7 is waiting, 7 against 7 is not,
  // and a hash of 0 never is.
  return boost::json::object{
      {"coin", coin.coin},
      {"name", coin.name},
      {"symbol", match ? match->symbol : std::string()},
      {"price", types::f64_value(price)},
      {"circ", types::f64_value(coin.circ)},
      {"total", types::f64_value(coin.total)},
      {"stage", coin.stage},
      {"note", coin.note},
      {"status", coin.status},
      {"links", text_array(coin.links)},
      {"user_urls", text_array(coin.user_urls)},
      {"pages", std::move(pages)},
      {"pdf", coin.pdf},
      {"read_at", coin.read_at},
      {"found_at", coin.found_at},
      {"waiting", coin.hash != 0 && coin.hash != coin.read_hash},
      {"schedule", coin.schedule ? schedule_value(*coin.schedule) : boost::json::value(nullptr)},
      {"tge", coin.tge ? boost::json::value(*coin.tge) : boost::json::value(nullptr)},
      {"source", source_url(coin)},
      {"review_note", coin.review_note},
      {"upcoming", upcoming_unlocks(coin, now_ms, price)},
      {"n_unlocks", static_cast<std::int64_t>(coin.unlocks.size())},
      {"n_upcoming", upcoming_count}};
}

// A folder that cannot be listed counts as 0, so the status reply still goes out. Case matters:
// "abc.md" counts, "abc.MD" does not.
std::int64_t inbox_count(const std::filesystem::path& inbox) {
  const auto entries = platform::folder_entries(inbox);
  if (!entries) {
    return 0;
  }
  std::int64_t count = 0;
  for (const auto& name : *entries) {
    // A name whose only dot leads it, like ".md", has no extension.
    count += name.extension() == ".md" ? 1 : 0;
  }
  return count;
}

}  // namespace kestrune::unlock_docs
