/*
 * Loads older trades of one symbol on request, one slice per call, and answers how far it got so
 * that the caller can ask again. The asked range is cut to what retention keeps and to the
 * present, then compared with the ranges already loaded to choose a slice. The fetched trades take
 * the same ingest path as live ones, flagged as not live, and the covered range is recorded last.
 */
#include "hub/hub.hpp"

#include <algorithm>

#include "hub/hub_settings.hpp"
#include "hub/symbol_name.hpp"

namespace kestrune::hub {

namespace asio = boost::asio;

namespace {

// One call loads at most ten minutes of trades, in at most 40 history pages.
constexpr std::int64_t history_slice_ms = 600000;
constexpr std::uint32_t history_page_limit = 40;

boost::json::value nothing_to_load() { return boost::json::object{{"remaining", false}, {"trades", 0}}; }

}  // namespace

asio::awaitable<std::expected<boost::json::value, std::string>> Hub::load_history(std::string symbol,
                                                                                  std::int64_t from,
                                                                                  std::int64_t to) {
  if (!is_hub_symbol(symbol)) {
    co_return std::unexpected(std::string(invalid_symbol_text));
  }
  const auto now = clock_.now_ms();
  const auto retention_days = settings_.get().retention_days;
  const auto cut = retention_cutoff(now, retention_days);
  // The later of the asked start and the retention cut-off wins, so a request reaching past
  // retention is shortened and not refused.
  const auto lo = aggregate::minute_floor(std::max(from, cut));
  const auto hi = std::min(to, now);
  // An empty range or a symbol the hub does not hold is no error: the answer says nothing remains,
  // which ends a caller's loop.
  if (lo >= hi || !symbols_.symbol(symbol)) {
    co_return nothing_to_load();
  }
  // The symbol's loaded ranges are read from storage on first use and kept in the table until
  // remove_symbol erases them. The lock covers only this choice and is let go before the fetch is
  // awaited.
  const auto slice = hist_ranges_.with([&](auto& table) {
    auto entry = table.find(symbol);
    if (entry == table.end()) {
      entry = table.emplace(symbol, load_hist_ranges(symbol, cut)).first;
    }
    return next_history_slice(entry->second, lo, hi, history_slice_ms);
  });
  if (!slice) {
    co_return nothing_to_load();
  }
  const auto source = adapters::adapter_for(adapters_, types::venue_with(&types::VenueInfo::history_source));
  auto page = co_await source->trades_between(/*spot=*/false, symbol, slice->start, slice->top - 1,
                                              history_page_limit);
  if (!page) {
    co_return std::unexpected(std::move(page.error()));
  }
  for (auto& trade : page->trades) {
    trade.symbol = symbol;
  }
  ingest_trades(page->trades, /*live=*/false);
  // A fetch stopped by its page limit covers only up to its newest trade: the rest stays for the next call.
  std::int64_t loaded_to = slice->top;
  // Slices are half-open, hence top - 1 in the request and ts + 1 here. For a slice from 600000 to
  // 1200000 whose page stopped at a trade of 899999, loaded_to becomes 900000.
  if (!page->complete) {
    loaded_to = slice->start;
    for (const auto& trade : page->trades) {
      loaded_to = std::max(loaded_to, trade.ts + 1);
    }
  }
  // Recorded only after the ingest, so a failed fetch leaves the slice open for another try. An
  // incomplete page without trades leaves loaded_to at the start, and no range is recorded.
  if (loaded_to > slice->start) {
    co_await record_hist_range(symbol, slice->start, loaded_to);
  }
  const bool remaining = !page->complete || slice->start > lo;
  co_return boost::json::value(boost::json::object{{"loaded_from", slice->start},
                                                   {"loaded_to", loaded_to},
                                                   {"remaining", remaining},
                                                   {"trades", page->trades.size()}});
}

}  // namespace kestrune::hub
