/*
 * Adds symbols to the hub's watchlist and takes them off again. Adding resolves the name, asks the
 * candidate venues in turn for the symbol's metadata, publishes the symbol with the first venue
 * that answers, and leaves replay and seeding to background tasks. Removing clears the per-symbol
 * state, including the replay marks and the loaded history ranges.
 */
#include "hub/hub.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "hub/hub_settings.hpp"
#include "hub/symbol_name.hpp"
#include "hub/warmup.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

namespace {

bool holds(const std::vector<std::string>& list, const std::string& symbol) {
  return std::ranges::find(list, symbol) != list.end();
}

}  // namespace

asio::awaitable<std::expected<types::SymbolMeta, std::string>> Hub::add_symbol(std::string text) {
  // Keeps the hub alive across the awaits below and is handed on to the spawned tasks.
  auto self = shared_from_this();
  auto parsed = hub_symbol_from(text);
  if (!parsed) {
    co_return std::unexpected(parsed.error());
  }
  const std::string symbol = std::move(*parsed);
  // Adding a watched symbol again is answered from the known metadata, without a venue request and
  // without counting against the cap.
  if (holds(watched(), symbol)) {
    auto known = meta(symbol);
    if (!known) {
      co_return std::unexpected(std::string("meta missing"));
    }
    co_return *known;
  }
  const auto max_symbols = settings_.get().max_symbols;
  // An early refusal that spares the venue requests; the add further down is given the cap again.
  if (watched().size() >= max_symbols) {
    co_return std::unexpected(watchlist_cap_text(max_symbols));
  }

  std::optional<std::pair<types::VenueId, types::SymbolMeta>> found;
  // The order of the venue table decides the primary venue: the first candidate that answers wins
  // and later ones are not asked. A venue's error only moves the search on, so its text does not
  // reach the caller.
  for (const auto& candidate : types::venue_table) {
    const auto venue = candidate.id;
    const auto adapter = candidate.primary_candidate ? adapters::find_adapter(adapters_, venue) : nullptr;
    if (!adapter) {
      continue;
    }
    // Adapters map the hub symbol to their own instrument names themselves.
    auto answer = co_await adapter->meta(/*spot=*/false, symbol);
    if (answer) {
      found.emplace(venue, std::move(*answer));
      break;
    }
  }
  if (!found) {
    co_return std::unexpected(fmt::format("{}: not found on binance/bybit/okx perps", symbol));
  }
  const auto& [venue, symbol_meta] = *found;
  symbols_.note_primary(symbol, venue, symbol_meta);
  spawn(gather_source_metas(self, symbol));

  // Read before the symbol is published: once it is, its streams may store trades of it.
  const bool stored = store_->has_trades(symbol);
  // Read afresh because the settings may have changed while the venue requests were awaited.
  const auto settings = settings_.get();
  const auto max_symbols_now = settings.max_symbols;
  const auto retention_days = settings.retention_days;
  const auto since = retention_cutoff(clock_.now_ms(), retention_days);
  auto state = symbols_.add(symbol, symbol_meta.tick_size, venue, max_symbols_now);
  if (!state) {
    co_return std::unexpected(state.error());
  }
  // Stored trades are replayed from the retention cut-off on. Recent trades are fetched as a seed
  // only when the store held none before publication. Without a state neither task starts, yet the
  // metadata is still answered.
  if (*state) {
    spawn(replay_stored_trades(self, symbol, since, *state));
    if (!stored) {
      spawn(seed_recent_trades(self, symbol));
    }
  }
  co_return symbol_meta;
}

// The text is used as given, not passed through hub_symbol_from, so it must equal the name the
// symbol was added under. Erasing the history ranges makes the next load_history after a new add
// read them from storage again.
void Hub::remove_symbol(const std::string& text) {
  symbols_.remove(text);
  streams_.remove_symbol(text);
  replayed_.with([&](auto& replayed) { replayed.erase(text); });
  hist_ranges_.with([&](auto& ranges) { ranges.erase(text); });
  charts_.remove_symbol(text);
}

void Hub::mark_replayed(const std::string& symbol) {
  replayed_.with([&](auto& replayed) { replayed.insert(symbol); });
}

bool Hub::replayed(const std::string& symbol) const {
  return replayed_.with([&](const auto& replayed) { return replayed.contains(symbol); });
}

}  // namespace kestrune::hub
