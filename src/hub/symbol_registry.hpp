// The watched symbols: each one's live state, its metadata per source, its primary venue, and the watchlist as
// published to the streams and stored under "watchlist". Adds and removes take the publication lock first, so
// the cap holds and the stored copy follows the published one; inside it the symbols lock. The other tables
// have a lock each, held for one short section with no other lock taken inside. A symbol's own mutex is taken
// after the symbols lock, and only by for_each_state while it holds it.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hub/locked.hpp"
#include "hub/symbol_state.hpp"
#include "net/runtime/watch.hpp"
#include "types/market_records.hpp"
#include "types/venue.hpp"

namespace kestrune::store {
class Store;
}

namespace kestrune::hub {

std::string watchlist_cap_text(std::uint64_t max_symbols);

class SymbolRegistry {
public:
  // Its name as command state; the hub's parts go by the hub's.
  static constexpr std::string_view state_name = "h";
  explicit SymbolRegistry(std::shared_ptr<store::Store> store);

  // The live state of a watched symbol (exact, case-sensitive), or null.
  std::shared_ptr<SymbolState> symbol(std::string_view name) const;
  // Runs fn(name, state) for every symbol with a state, under the symbols lock.
  template <typename Fn>
  void for_each_state(Fn&& fn) const {
    std::shared_lock lock(symbols_mutex_);
    for (const auto& [name, state] : symbols_) {
      fn(name, *state);
    }
  }

  // In watchlist order.
  std::vector<std::string> watched() const { return watchlist_.get(); }
  net::WatchReceiver<std::vector<std::string>> subscribe() const { return watchlist_.subscribe(); }
  // Lists the symbol with a new state, then publishes and stores the list; the state starts its primary candle
  // on the primary venue's perpetual. A symbol already listed answers null. Refused when `max_symbols` are
  // listed.
  std::expected<std::shared_ptr<SymbolState>, std::string> add(const std::string& symbol, double tick,
                                                                 types::VenueId primary, std::uint64_t max_symbols);
  // Unlists the symbol (also when it was not listed), publishes and stores the list and drops its state.
  void remove(const std::string& symbol);

  // The venue whose metadata was found first when the symbol was added; none before that.
  std::optional<types::VenueId> price_source(const std::string& symbol) const;
  // The price source, else the first primary candidate of the venue table.
  types::VenueId primary_venue_of(const std::string& symbol) const;
  std::optional<types::SymbolMeta> meta(const std::string& symbol) const;
  // Records the symbol's price source and its metadata there.
  void note_primary(const std::string& symbol, types::VenueId venue, const types::SymbolMeta& meta);
  std::optional<types::SymbolMeta> source_meta(types::SourceId source, const std::string& symbol) const;
  // Every source's metadata of the symbol, by source number.
  std::vector<std::pair<types::SourceId, types::SymbolMeta>> source_metas(const std::string& symbol) const;
  void note_source_meta(types::SourceId source, const std::string& symbol, types::SymbolMeta meta);

private:
  void store_watchlist(const std::vector<std::string>& symbols);

  using SourceSymbol = std::pair<types::SourceId, std::string>;

  std::shared_ptr<store::Store> store_;
  std::mutex publication_mutex_;
  net::WatchSender<std::vector<std::string>> watchlist_{{}};
  mutable std::shared_mutex symbols_mutex_;
  std::unordered_map<std::string, std::shared_ptr<SymbolState>> symbols_;
  std::uint64_t watches_ = 0;  // states made, under symbols_mutex_
  Locked<std::unordered_map<std::string, types::SymbolMeta>> metas_;
  Locked<std::map<SourceSymbol, types::SymbolMeta>> source_metas_;
  Locked<std::unordered_map<std::string, types::VenueId>> primary_venue_;
};

}  // namespace kestrune::hub
