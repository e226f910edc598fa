/*
 * Cuts Binance answers down to the symbols, price ticks and volumes a run works with. The adapters
 * read the JSON under a rule that takes numbers from decimal text only; the functions here then
 * test the kind of market and pass the symbol through entry_of, which insists on a tick size.
 * Nothing is kept between calls: the volume map belongs to the caller and is filled one ticker at
 * a time. What cannot be read yields an empty result and no error, so a caller cannot tell a
 * malformed symbol from an unwanted one.
 */
#include "analyzer/universe.hpp"

#include <algorithm>

#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_row_cells.hpp"

namespace kestrune::analyzer {
namespace {

// Tick sizes and quote volumes are decimal texts only.
constexpr adapters::RowRule text_numbers{.numbers = adapters::decimal_text_numbers};

// An entry without a tick size is refused here, so an entry made by this file always carries the
// tick that was read.
std::optional<UniverseEntry> entry_of(const adapters::BinanceSymbolInfo& info) {
  if (!info.tick_size) {
    return std::nullopt;
  }
  return UniverseEntry{.symbol = info.symbol, .tick_size = *info.tick_size};
}

}  // namespace

// Does not look at the kind of market: a symbol that is not a USDT perpetual gets an entry too, as
// long as it has a tick size.
std::optional<UniverseEntry> read_symbol_tick(const boost::json::value& symbol) {
  const auto info = adapters::read_binance_symbol(symbol, text_numbers.numbers);
  return info ? entry_of(*info) : std::nullopt;
}

std::optional<UniverseEntry> read_perp_entry(const boost::json::value& symbol) {
  const auto info = adapters::read_binance_symbol(symbol, text_numbers.numbers);
  // The order matters: info is dereferenced only after it is known to hold a symbol.
  return info && info->usdt_perpetual() ? entry_of(*info) : std::nullopt;
}

std::vector<UniverseEntry> collect_usdt_perps(const boost::json::value& exchange_info) {
  std::vector<UniverseEntry> out;
  for (const auto& info : adapters::rows_or_none(adapters::read_binance_exchange_info(exchange_info, text_numbers))) {
    // A symbol of another kind and one without a tick size both end as an empty optional and are
    // passed over, so one bad symbol does not cost the others.
    if (auto entry = info.usdt_perpetual() ? entry_of(info) : std::nullopt) {
      out.push_back(std::move(*entry));
    }
  }
  return out;
}

void read_quote_volumes(QuoteVolumes& volumes, const boost::json::value& ticker) {
  // A new assembly for each ticker keeps the fields of one from leaking into the next.
  adapters::BinanceTickerAssembly assembly(adapters::decimal_text_numbers);
  const auto row = adapters::assemble(assembly, ticker);
  if (row && row->quote_volume) {
    // A later ticker replaces the stored volume: 5.0 and then 7.0 for one symbol leaves 7.0. A
    // ticker without a readable volume leaves the old value in place.
    volumes.insert_or_assign(row->symbol, *row->quote_volume);
  }
}

// An empty list selects nothing; it does not mean "no filter". Names must match exactly, including
// case, and a name listed twice still gives its entry once. Each entry searches the list from the
// front, so the cost grows with the product of both sizes.
std::vector<UniverseEntry> filter_by_symbol_list(const std::vector<UniverseEntry>& entries,
                                                 const std::vector<std::string>& symbols) {
  std::vector<UniverseEntry> out;
  for (const auto& entry : entries) {
    if (std::find(symbols.begin(), symbols.end(), entry.symbol) != symbols.end()) {
      out.push_back(entry);
    }
  }
  return out;
}

}  // namespace kestrune::analyzer
