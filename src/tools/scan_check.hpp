// One symbol of a market scan: funding from the scan's market-wide snapshot, the squeeze setup from the
// latest long/short ratios of all accounts and of the top traders, and the volume spike against the weekly
// median; a row when at least one flag is raised.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "tools/cached_fetcher.hpp"
#include "tools/scan_row.hpp"

namespace kestrune::tools {

struct TickerEntry {
  double price = 0;        // never NaN
  double change_pct_24h = 0;  // may be NaN
  double volume_usd = 0;      // may be NaN
  std::optional<double> funding_rate;
  std::optional<double> spot_volume;
};
using TickerSnapshot = std::unordered_map<std::string, TickerEntry>;

// The ratio of the last row of a ratio answer: none for no answer, one that is no array or an empty one; NaN
// when the row holds no readable "longShortRatio".
std::optional<double> read_ratio(const std::optional<boost::json::value>& answer);

// Never fails: a request that gives nothing leaves its values absent. Any strand; the fetcher, snapshot and
// traits belong to the scan, which outlives the await.
boost::asio::awaitable<std::optional<ScanRow>> check_symbol(CachedFetcher& fetcher, std::string symbol,
                                                            const TickerSnapshot& snapshot,
                                                            const std::vector<ScanTrait>& traits);

}  // namespace kestrune::tools
