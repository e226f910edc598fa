// The run's pattern table: for every signal key, how often it was present in the half hour before up moves,
// down moves and quiet control windows, with the percentages, the lift over the control windows and a mark for
// sides of fewer than ten windows; and the display label of each key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace kestrune::analyzer {

// Signal key -> present (true) or evaluated and absent (false); a key not in the map was not evaluated.
using FeatureFlags = std::map<std::string, bool>;

struct MoveFlags {
  FeatureFlags flags;
  std::uint8_t dir = 0;  // 0 up, 1 down
};

struct BaselineRow {
  std::string key;
  std::string label;
  std::uint64_t up_hits = 0;
  std::uint64_t up_n = 0;
  std::uint64_t down_hits = 0;
  std::uint64_t down_n = 0;
  std::uint64_t base_hits = 0;
  std::uint64_t base_n = 0;
  std::optional<double> up_pct;
  std::optional<double> down_pct;
  std::optional<double> base_pct;
  std::optional<double> lift;
  bool small = false;

  // The ten members; each pair [hits, windows], the optional numbers null when empty or not finite.
  boost::json::object to_value() const;

  bool operator==(const BaselineRow&) const = default;
};

std::string signal_label(std::string_view key);

// One row per key present in at least one window; full rows first, then those with a lift, by lift descending,
// then by key bytes.
std::vector<BaselineRow> build_baseline_rows(std::span<const MoveFlags> moves, std::span<const FeatureFlags> controls);

boost::json::array baseline_rows_json(std::span<const BaselineRow> rows);

}  // namespace kestrune::analyzer
