/*
 * Tracks which symbols are watched and what is known about each. A change to the watchlist edits a
 * copy of the list, publishes it to the subscribers and then stores it, all under the publication
 * lock, so stored lists follow the published order. Metadata and venues sit in separate tables
 * that add and remove leave alone, so they can be noted before a symbol is listed and remain after
 * it is removed.
 */
#include "hub/symbol_registry.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <fmt/format.h>

#include "log/log.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"

namespace kestrune::hub {

namespace {

constexpr std::string_view registry_target = "kbw_lib::hub";

}  // namespace

std::string watchlist_cap_text(std::uint64_t max_symbols) {
  return fmt::format("watchlist cap reached ({} symbols)", max_symbols);
}

SymbolRegistry::SymbolRegistry(std::shared_ptr<store::Store> store) : store_(std::move(store)) {}

// Answers a shared handle, so the caller can go on using the state after the lock is released,
// even if the symbol is removed meanwhile.
std::shared_ptr<SymbolState> SymbolRegistry::symbol(std::string_view name) const {
  std::shared_lock lock(symbols_mutex_);
  const auto found = symbols_.find(std::string(name));
  return found == symbols_.end() ? nullptr : found->second;
}

std::expected<std::shared_ptr<SymbolState>, std::string> SymbolRegistry::add(const std::string& symbol, double tick,
                                                                             types::VenueId primary,
                                                                             std::uint64_t max_symbols) {
  // Held from the cap check to the stored copy: concurrent adds cannot pass the cap together, and a symbol
  // is published and stored once.
  std::lock_guard publication(publication_mutex_);
  auto list = watchlist_.get();
  // Tested before the cap, so adding a listed symbol to a full list answers null and not the
  // refusal.
  if (std::ranges::find(list, symbol) != list.end()) {
    return nullptr;
  }
  if (list.size() >= max_symbols) {
    return std::unexpected(watchlist_cap_text(max_symbols));
  }
  std::shared_ptr<SymbolState> added;
  {
    std::unique_lock lock(symbols_mutex_);
    auto& slot = symbols_[symbol];
    if (!slot) {
      // The number rises under the symbols lock, so each state gets its own and a symbol watched
      // again can be told from its earlier watch.
      slot = std::make_shared<SymbolState>(tick, ++watches_);
      // Before any trade reaches it: the primary candle follows the home venue's perpetual market.
      slot->flow.set_primary(types::source_id(primary, /*spot=*/false));
      added = slot;
    }
  }
  list.push_back(symbol);
  watchlist_.send(list);
  store_watchlist(list);
  return added;
}

void SymbolRegistry::remove(const std::string& symbol) {
  {
    std::lock_guard publication(publication_mutex_);
    auto list = watchlist_.get();
    // Does nothing when the symbol is not listed; the list is published and stored all the same.
    std::erase(list, symbol);
    watchlist_.send(list);
    store_watchlist(list);
  }
  std::unique_lock lock(symbols_mutex_);
  symbols_.erase(symbol);
}

void SymbolRegistry::store_watchlist(const std::vector<std::string>& symbols) {
  // Stored in watchlist order as a JSON array of names, such as ["BTCUSDT","ETHUSDT"].
  boost::json::array list;
  for (const auto& symbol : symbols) {
    list.emplace_back(symbol);
  }
  // The symbol stays watched: refusing it on a full disk would stop its trades too, and the restore goes the
  // same way. The loss shows in the log and stays there until a later change is stored.
  if (auto stored = store_->kv_set("watchlist", types::write_json(list)); !stored) {
    log::warn(registry_target, "watchlist not stored, a restart would not restore it: {}", stored.error());
  }
}

std::optional<types::VenueId> SymbolRegistry::price_source(const std::string& symbol) const {
  return primary_venue_.with([&](const auto& primary) -> std::optional<types::VenueId> {
    const auto found = primary.find(symbol);
    return found == primary.end() ? std::nullopt : std::optional(found->second);
  });
}

types::VenueId SymbolRegistry::primary_venue_of(const std::string& symbol) const {
  // A recorded price source wins; the fallback lets callers get a venue even for a symbol that has
  // none noted.
  return price_source(symbol).value_or(types::venue_with(&types::VenueInfo::primary_candidate));
}

std::optional<types::SymbolMeta> SymbolRegistry::meta(const std::string& symbol) const {
  return metas_.with([&](const auto& metas) -> std::optional<types::SymbolMeta> {
    const auto found = metas.find(symbol);
    return found == metas.end() ? std::nullopt : std::optional(found->second);
  });
}

void SymbolRegistry::note_primary(const std::string& symbol, types::VenueId venue, const types::SymbolMeta& meta) {
  // The three tables are locked one after the other and never nested, so a reader in between can
  // see the new venue before its metadata.
  primary_venue_.with([&](auto& primary) { primary.insert_or_assign(symbol, venue); });
  metas_.with([&](auto& metas) { metas.insert_or_assign(symbol, meta); });
  // The home venue's perpetual is also listed as a source, so source_meta and source_metas answer
  // for it as for the others.
  note_source_meta(types::source_id(venue, /*spot=*/false), symbol, meta);
}

std::optional<types::SymbolMeta> SymbolRegistry::source_meta(types::SourceId source, const std::string& symbol) const {
  return source_metas_.with([&](const auto& metas) -> std::optional<types::SymbolMeta> {
    const auto found = metas.find(SourceSymbol{source, symbol});
    return found == metas.end() ? std::nullopt : std::optional(found->second);
  });
}

std::vector<std::pair<types::SourceId, types::SymbolMeta>> SymbolRegistry::source_metas(
    const std::string& symbol) const {
  return source_metas_.with([&](const auto& metas) {
    std::vector<std::pair<types::SourceId, types::SymbolMeta>> found;
    // The key starts with the source, so one symbol's entries are spread over the map: the scan
    // visits them all and yields them in source order.
    for (const auto& [key, meta] : metas) {
      if (key.second == symbol) {
        found.emplace_back(key.first, meta);
      }
    }
    return found;
  });
}

void SymbolRegistry::note_source_meta(types::SourceId source, const std::string& symbol, types::SymbolMeta meta) {
  source_metas_.with([&](auto& metas) { metas.insert_or_assign(SourceSymbol{source, symbol}, std::move(meta)); });
}

}  // namespace kestrune::hub
