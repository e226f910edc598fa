// Which Binance perpetuals a run looks at: the trading USDT perpetuals of the exchange information with their
// price ticks, their 24-hour quote volumes, and a narrowing to a list of symbols. Unreadable entries are left out.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/json/value.hpp>

#include "analyzer/run_records.hpp"

namespace kestrune::analyzer {

using QuoteVolumes = std::unordered_map<std::string, double>;

// A symbol object's "symbol" with the "tickSize" text of its first PRICE_FILTER; that first filter decides.
std::optional<UniverseEntry> read_symbol_tick(const boost::json::value& symbol);
// The same for a "TRADING" "PERPETUAL" symbol quoted in "USDT" only.
std::optional<UniverseEntry> read_perp_entry(const boost::json::value& symbol);
// read_perp_entry of each element of the answer's "symbols", in order; none without that array.
std::vector<UniverseEntry> collect_usdt_perps(const boost::json::value& exchange_info);

// A ticker with a text "symbol" and a decimal text "quoteVolume" sets that symbol's volume; others do nothing.
void read_quote_volumes(QuoteVolumes& volumes, const boost::json::value& ticker);

// The entries whose symbol is in the list, in the entries' order.
std::vector<UniverseEntry> filter_by_symbol_list(const std::vector<UniverseEntry>& entries,
                                                 const std::vector<std::string>& symbols);

}  // namespace kestrune::analyzer
