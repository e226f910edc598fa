/*
 * Builds the page's JSON from stored rows, the live tape and the symbol registry, with no state of
 * its own. Where a store call returns an expected, its error text is passed on unchanged and no
 * JSON is built. The one lock taken directly here is the symbol's mutex in buffer_info, held just
 * while the minute flow is read. Sub-minute candles combine three sources: the registry picks the
 * venue, the tape's clock bounds the reach and the store supplies the trades.
 */
#include "commands/series_commands.hpp"

#include <algorithm>
#include <span>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "aggregate/flow_state.hpp"
#include "commands/json_lists.hpp"
#include "hub/hub_faces.hpp"
#include "hub/hub_settings.hpp"
#include "hub/symbol_name.hpp"
#include "hub/symbol_registry.hpp"
#include "store/store.hpp"
#include "types/checked_math.hpp"
#include "types/json_write.hpp"

namespace kestrune::commands {

std::expected<boost::json::value, std::string> big_trades(store::Store& store, std::string symbol, std::int64_t from,
                                                          std::int64_t to, double min_notional, std::uint32_t mask,
                                                          std::uint64_t limit) {
  // The cut comes before the cast: an unsigned limit above the signed range would turn negative if
  // cast first. A limit of 50000 becomes 20000, one of 300 stays 300.
  const auto capped = static_cast<std::int64_t>(std::min(limit, max_big_trades));
  auto trades = store.load_trades(symbol, from, to, min_notional, capped, mask);
  if (!trades) {
    return std::unexpected(std::move(trades.error()));
  }
  return aggregate::flow::rows_to_json(*trades);
}

boost::json::value tape_snapshot(const hub::LiveTape& live, std::string symbol, std::uint64_t n) {
  const auto tape = live.tape(symbol);
  // span::last must not be asked for more elements than the span holds, so n is cut to the tape's
  // size: 500 asked of a 120-trade tape gives 120, and an empty tape gives no rows.
  const auto keep = static_cast<std::size_t>(std::min<std::uint64_t>(n, tape.size()));
  return aggregate::flow::rows_to_json(std::span(tape).last(keep));
}

std::expected<boost::json::value, std::string> tick_candles(const hub::SymbolRegistry& symbols,
                                                            const hub::LiveTape& live, store::Store& store,
                                                            std::string symbol, std::int64_t tf_ms, std::int64_t from,
                                                            std::int64_t to) {
  if (!hub::is_hub_symbol(symbol)) {
    return std::unexpected(std::string(hub::invalid_symbol_text));
  }
  // Both ends are allowed: 1000 and 59999 pass, 60000 is refused.
  if (tf_ms < min_tick_candle_ms || tf_ms > max_tick_candle_ms) {
    return std::unexpected(std::string(sub_minute_only_text));
  }
  // The same venue selects the trades and is named in the reply, so "source" matches the candles
  // even if the primary venue changes later.
  const auto venue = symbols.primary_venue_of(symbol);
  // The later of the two starts wins, so an old from is pulled forward to three days before the
  // tape's clock. At a clock of 1000000000 ms, a from of 0 becomes 740800000. The end is passed on
  // as given.
  const auto start = std::max(from, types::sat_sub(live.clock().now_ms(), tick_candles_reach_ms));
  auto candles = store.trades_range(symbol, types::source_id(venue, /*spot=*/false), tf_ms, start, to);
  if (!candles) {
    return std::unexpected(std::move(candles.error()));
  }
  return boost::json::object{{"candles", values_of<types::LiveCandle>(*candles)}, {"source", types::venue_name(venue)}};
}

namespace {

// Tick history is loaded from the history venue's perpetual market alone.
constexpr types::SourceId tick_history_source =
    types::source_id(types::venue_with(&types::VenueInfo::history_source), /*spot=*/false);

// Start of the first minute held with a trade of any other market: bars from there on aggregate the live
// venues, whichever run of the program stored them; 0 when none is held.
std::int64_t first_multi_venue_minute(const aggregate::FlowState& flow) {
  // The first match is returned, so the result is the earliest such minute only while minutes()
  // runs in ascending order of start. A minute without sources never matches.
  for (const auto& [start, minute] : flow.minutes()) {
    if (std::ranges::any_of(minute.sources, [](const auto& stats) { return stats.source != tick_history_source; })) {
      return start;
    }
  }
  return 0;
}

}  // namespace

boost::json::value buffer_info(const hub::SymbolRegistry& symbols, const hub::SettingsCell& settings,
                               const hub::LiveTape& live, std::string symbol) {
  const auto retention_days = settings.get().retention_days;
  std::int64_t buffer_start = 0;
  std::uint64_t minutes = 0;
  std::int64_t live_from = 0;
  // For an unwatched symbol the block is skipped and the three values set above stay 0.
  if (const auto state = symbols.symbol(symbol)) {
    // The three flow reads share one lock so that they describe the same moment. The lock ends
    // with this block, before the price source and the live start are looked up, and state
    // outlives it.
    std::lock_guard lock(state->mutex);
    buffer_start = state->flow.buffer_start();
    minutes = state->flow.minutes().size();
    live_from = first_multi_venue_minute(state->flow);
  }
  const auto source = symbols.price_source(symbol);
  // A held multi-venue minute takes precedence for "live_start". The 0 that stands for none leads
  // to the tape's own start, and to 0 if that is missing too. A missing price source is written as
  // JSON null.
  return boost::json::object{
      {"buffer_start", buffer_start},
      {"minutes", minutes},
      {"retention_days", retention_days},
      {"price_source", source ? boost::json::value(types::venue_name(*source)) : boost::json::value(nullptr)},
      {"live_start", live_from != 0 ? live_from : live.live_start(symbol).value_or(0)},
  };
}

std::optional<types::SymbolMeta> symbol_meta(const hub::SymbolRegistry& symbols, std::string symbol) {
  return symbols.meta(symbol);
}

boost::json::value symbol_metas(const hub::SymbolRegistry& symbols, std::string symbol) {
  boost::json::array list;
  for (const auto& [source, meta] : symbols.source_metas(symbol)) {
    list.push_back(boost::json::object{{"src", source}, {"name", types::source_label(source)}, {"meta", meta.to_value()}});
  }
  return list;
}

boost::json::value liquidations(store::Store& store, std::string symbol, std::int64_t from) {
  boost::json::array rows;
  for (const auto& row : store.load_liquidations(symbol, from)) {
    // Fields are read by position, so their order is part of the reply's format.
    rows.push_back(boost::json::array{row.ts, row.side ? 1 : 0, types::f64_value(row.px),
                                      types::f64_value(row.qty), types::f64_value(row.usd)});
  }
  return boost::json::object{{"rows", std::move(rows)}};
}

boost::json::value funding_series(store::Store& store, std::string symbol, std::int64_t from) {
  return values_of<types::FundingPoint>(store.load_funding(symbol, from));
}

boost::json::value oi_series(store::Store& store, std::string symbol, std::int64_t from, std::optional<bool> clean) {
  return values_of<types::OiPoint>(store.oi_series(symbol, from, clean.value_or(true)));
}

}  // namespace kestrune::commands
