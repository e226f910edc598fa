// The recorder's configuration, stored as JSON under the replay setting "recorder": what the front end sets,
// what a cycle and the status read back. A value written through the general settings command is never
// normalised, so every read bounds it before the recorder uses it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::bt::db {
struct Connection;
}  // namespace db

namespace kestrune::bt {

struct RecCfg {
  bool enabled = false;
  std::uint64_t interval_min = 5;  // from one cycle start to the next
  double min_volume = 5000000.0;   // smallest 24-hour futures quote volume recorded
  std::uint64_t max_coins = 150;
  std::uint64_t concurrency = 8;   // coins fetched at once
  std::uint32_t retention_days = 90;  // 0 keeps every snapshot

  bool operator==(const RecCfg&) const = default;
};

inline constexpr std::string_view recorder_setting = "recorder";

// An object by field name (every key optional, others skipped) or an array of the values in declared order
// (trailing ones optional); the JSON reader's messages otherwise.
std::expected<RecCfg, std::string> rec_cfg_from_value(const boost::json::value& value);
// The same from a command argument's text, which can also hold a key twice ("duplicate field `{}`").
std::expected<RecCfg, std::string> rec_cfg_from_text(std::string_view text);

// What the setting command stores: interval 1 to 120, min_volume not below 0, max_coins 1 to 600, concurrency
// 8, retention at most 3650 days.
RecCfg normalize_rec_cfg(RecCfg cfg);
// What a reader uses of any stored value: interval 1 to 120, concurrency 1 to 64, max_coins 1 to 600, retention
// at most 3650 days, so the lock threshold, the permits and the prune cut-off stay in range.
RecCfg bounded_rec_cfg(RecCfg cfg);

// The stored configuration, bounded; none when the key is absent, unreadable or does not decode.
std::optional<RecCfg> stored_rec_cfg(db::Connection& conn);

// The lock's staleness threshold: three intervals plus five minutes, saturating.
std::int64_t lock_threshold_ms(std::uint64_t interval_min);

boost::json::value rec_cfg_to_value(const RecCfg& cfg);
std::string rec_cfg_text(const RecCfg& cfg);  // fields in declared order

}  // namespace kestrune::bt
