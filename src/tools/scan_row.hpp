// A flagged symbol of a market scan: the criteria a scan looks for, the flags they raise, the row of one
// symbol with its JSON form, and the order in which a job shows its rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace kestrune::tools {

// The index order is fixed: it weights a row's score (funding 3, divergence 2, volume_median 1).
enum class ScanTrait : std::uint8_t { funding = 0, divergence = 1, volume_median = 2 };
inline constexpr ScanTrait all_scan_traits[] = {ScanTrait::funding, ScanTrait::divergence, ScanTrait::volume_median};

// "funding", "divergence" or "volume_median".
std::string_view trait_name(ScanTrait trait);

struct ScanFlag {
  std::string_view badge;  // "HIGH FUNDING", "SHORT SQUEEZE", ...
  std::string_view cls;    // the badge's style class: "warn", "up", "down" or "info"
  ScanTrait trait;
  bool operator==(const ScanFlag&) const = default;
};

struct ScanRow {
  std::string symbol;
  std::optional<double> price;
  std::optional<double> change_pct_24h;
  std::optional<double> volume_usd;
  std::optional<double> funding_rate;
  std::optional<double> global_ratio;
  std::optional<double> top_ratio;
  double divergence_spread = 0;  // |top − global| when both are known
  std::optional<double> volume_median_ratio;
  std::vector<ScanFlag> matched;  // never empty: funding, then divergence, then volume flag
  bool operator==(const ScanRow&) const = default;
};

// A stored row with its symbol's position in the scan's symbol list.
struct ScanEntry {
  std::int64_t key = 0;
  ScanRow row;
};

// {"change_pct_24h", "divergence_spread", "funding_rate", "global_ratio", "matched", "price", "score", "symbol",
// "ticker", "top_ratio", "volume_median_ratio", "volume_usd"}; a number that is absent or not finite is null.
boost::json::object write_scan_row(const ScanRow& row);
// The sum over the matched flags of 3 minus the trait's index.
int scan_row_score(const ScanRow& row);

// The rows of `entries` (any order) as a job shows them: by list position, then stably by more flags, higher
// score and higher strength.
boost::json::array ordered_scan_rows(std::vector<ScanEntry> entries);

}  // namespace kestrune::tools
