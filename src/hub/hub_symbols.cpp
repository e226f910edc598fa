#include "hub/hub.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "hub/hub_settings.hpp"
#include "hub/symbol_name.hpp"
#include "hub/warmup.hpp"
#include "types/json_write.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

namespace {

std::string cap_reached_text(std::uint64_t max_symbols) {
  return fmt::format("watchlist cap reached ({} symbols)", max_symbols);
}

bool holds(const std::vector<std::string>& list, const std::string& symbol) {
  return std::ranges::find(list, symbol) != list.end();
}

}  // namespace

struct Hub::Publication {
  std::shared_ptr<SymbolState> state;  // null when a concurrent add created the state
  bool stored = false;                 // the store holds trades of the symbol
  std::int64_t since = 0;              // start of the retention window
};

std::shared_ptr<SymbolState> Hub::symbol(std::string_view name) const {
  std::shared_lock lock(symbols_mutex_);
  const auto found = symbols_.find(std::string(name));
  return found == symbols_.end() ? nullptr : found->second;
}

std::vector<std::string> Hub::watched() const { return watchlist_.get(); }

std::optional<types::VenueId> Hub::price_source(const std::string& symbol) const {
  return primary_venue_.with([&](const auto& primary) -> std::optional<types::VenueId> {
    const auto found = primary.find(symbol);
    return found == primary.end() ? std::nullopt : std::optional(found->second);
  });
}

types::VenueId Hub::primary_venue_of(const std::string& symbol) const {
  return price_source(symbol).value_or(types::venue_with(&types::VenueInfo::primary_candidate));
}

std::optional<types::SymbolMeta> Hub::meta(const std::string& symbol) const {
  return metas_.with([&](const auto& metas) -> std::optional<types::SymbolMeta> {
    const auto found = metas.find(symbol);
    return found == metas.end() ? std::nullopt : std::optional(found->second);
  });
}

std::optional<types::SymbolMeta> Hub::source_meta(types::SourceId source, const std::string& symbol) const {
  return source_metas_.with([&](const auto& metas) -> std::optional<types::SymbolMeta> {
    const auto found = metas.find(SourceSymbol{source, symbol});
    return found == metas.end() ? std::nullopt : std::optional(found->second);
  });
}

std::vector<std::pair<types::SourceId, types::SymbolMeta>> Hub::source_metas(const std::string& symbol) const {
  return source_metas_.with([&](const auto& metas) {
    std::vector<std::pair<types::SourceId, types::SymbolMeta>> found;
    for (const auto& [key, meta] : metas) {
      if (key.second == symbol) {
        found.emplace_back(key.first, meta);
      }
    }
    return found;
  });
}

void Hub::note_source_meta(types::SourceId source, const std::string& symbol, types::SymbolMeta meta) {
  source_metas_.with([&](auto& metas) { metas.insert_or_assign(SourceSymbol{source, symbol}, std::move(meta)); });
}

void Hub::store_watchlist(const std::vector<std::string>& symbols) {
  boost::json::array list;
  for (const auto& symbol : symbols) {
    list.emplace_back(symbol);
  }
  store_->kv_set("watchlist", types::write_json(list));
}

asio::awaitable<std::expected<types::SymbolMeta, std::string>> Hub::add_symbol(std::string text) {
  auto self = shared_from_this();
  auto parsed = hub_symbol_from(text);
  if (!parsed) {
    co_return std::unexpected(parsed.error());
  }
  const std::string symbol = std::move(*parsed);
  if (holds(watched(), symbol)) {
    auto known = meta(symbol);
    if (!known) {
      co_return std::unexpected(std::string("meta missing"));
    }
    co_return *known;
  }
  const auto max_symbols = settings_.with([](const types::Settings& current) { return current.max_symbols; });
  if (watched().size() >= max_symbols) {
    co_return std::unexpected(cap_reached_text(max_symbols));
  }

  std::optional<std::pair<types::VenueId, types::SymbolMeta>> found;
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
  primary_venue_.with([&](auto& primary) { primary.insert_or_assign(symbol, venue); });
  metas_.with([&](auto& metas) { metas.insert_or_assign(symbol, symbol_meta); });
  note_source_meta(types::source_id(venue, /*spot=*/false), symbol, symbol_meta);
  spawn(gather_source_metas(self, symbol));

  auto published = publish_added(symbol, symbol_meta.tick_size, venue);
  if (!published) {
    co_return std::unexpected(published.error());
  }
  if (published->state) {
    spawn(replay_stored_trades(self, symbol, published->since, published->state));
    if (!published->stored) {
      spawn(seed_recent_trades(self, symbol));
    }
  }
  co_return symbol_meta;
}

std::expected<Hub::Publication, std::string> Hub::publish_added(const std::string& symbol, double tick,
                                                                 types::VenueId primary) {
  // Held from the cap check to the stored copy: concurrent adds cannot pass the cap together, and a symbol
  // is published and stored once.
  std::lock_guard publication(publication_mutex_);
  auto list = watchlist_.get();
  if (holds(list, symbol)) {
    return Publication{};
  }
  const auto [max_symbols, retention_days] = settings_.with([](const types::Settings& current) {
    return std::pair(current.max_symbols, current.retention_days);
  });
  if (list.size() >= max_symbols) {
    return std::unexpected(cap_reached_text(max_symbols));
  }
  Publication added;
  {
    std::unique_lock lock(symbols_mutex_);
    auto& slot = symbols_[symbol];
    if (!slot) {
      slot = std::make_shared<SymbolState>(tick, ++watches_);
      // Before any trade reaches it: the primary candle follows the home venue's perpetual market.
      slot->flow.set_primary(types::source_id(primary, /*spot=*/false));
      added.state = slot;
    }
  }
  if (added.state) {
    added.stored = store_->has_trades(symbol);
    added.since = retention_cutoff(clock_.now_ms(), retention_days);
  }
  list.push_back(symbol);
  watchlist_.send(list);
  store_watchlist(list);
  return added;
}

void Hub::remove_symbol(const std::string& text) {
  {
    std::lock_guard publication(publication_mutex_);
    auto list = watchlist_.get();
    std::erase(list, text);
    watchlist_.send(list);
    store_watchlist(list);
  }
  streams_.remove_symbol(text);
  {
    std::unique_lock lock(symbols_mutex_);
    symbols_.erase(text);
  }
  replayed_.with([&](auto& replayed) { replayed.erase(text); });
  tape_.with([&](auto& tape) { tape.erase(text); });
  flow_pending_.with([&](auto& pending) { pending.erase(text); });
  flow_touched_.with([&](auto& touched) { touched.erase(text); });
  hist_ranges_.with([&](auto& ranges) { ranges.erase(text); });
  live_start_.with([&](auto& starts) { starts.erase(text); });
  result_cache_.remove_symbol(text);
  signal_cache_.remove_symbol(text);
  live_detectors_.remove_symbol(text);
}

void Hub::mark_replayed(const std::string& symbol) {
  replayed_.with([&](auto& replayed) { replayed.insert(symbol); });
}

bool Hub::replayed(const std::string& symbol) const {
  return replayed_.with([&](const auto& replayed) { return replayed.contains(symbol); });
}

}  // namespace kestrune::hub
