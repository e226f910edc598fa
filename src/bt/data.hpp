// The trainer's market record of one coin at one moment: 43 optional values, each absent until a producer sets
// it. It is kept in three JSON forms: an object by key (a session's context), an array by position, and the
// snapshot array of the 31 measured values that the recorder stores.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace kestrune::bt {

struct Data {
  std::optional<double> price;
  std::optional<double> price_change_pct_24h;
  std::optional<double> spot_volume_usd;
  std::optional<double> futures_volume_usd;
  std::optional<double> funding_rate_8h;
  std::optional<double> funding_rate_1h;
  std::optional<double> index_price;
  std::optional<double> basis_pct;
  std::optional<double> open_interest_contracts;
  std::optional<double> open_interest_usd;
  std::optional<double> global_long_short_ratio;
  std::optional<double> top_trader_account_ratio;
  std::optional<double> top_trader_position_ratio;
  std::optional<double> taker_buy_sell_ratio;
  std::optional<double> oi_change_pct_24h;
  std::optional<double> funding_avg_7d_pct;
  std::optional<double> funding_interval_hours;
  std::optional<std::string> funding_flip;  // "to_positive" or "to_negative"
  std::optional<double> global_ratio_24h_min;
  std::optional<double> global_ratio_24h_max;
  std::optional<std::string> ratio_extreme;  // "low" or "high"
  std::optional<double> rsi_14;
  std::optional<double> realized_vol_24h_pct;
  std::optional<double> weekly_volume_median_usd;
  std::optional<double> market_cap;
  std::optional<double> fdv;
  std::optional<double> circulating_supply;
  std::optional<double> total_supply;
  std::optional<double> max_supply;
  std::optional<double> ath;
  std::optional<double> ath_change_pct;
  // Derived from the values above; never in a snapshot.
  std::optional<double> oi_market_cap_ratio;
  std::optional<double> futures_spot_volume_ratio;
  std::optional<double> volume_24h_median_ratio;
  std::optional<bool> volume_spike_flag;
  std::optional<double> daily_funding_cost_pct;
  std::optional<double> annualized_funding_cost_pct;
  std::optional<bool> divergence_flag;
  std::optional<double> fdv_mcap_ratio;
  std::optional<double> circulating_pct_of_max;
  std::optional<std::int64_t> composite_score;  // 0 to 100
  std::optional<std::string> composite_label;
  std::optional<std::int64_t> composite_partial;

  // An object with all 43 keys; absent values and numbers that are not finite are null.
  boost::json::value serialize() const;

  // The object form by key (unknown keys skipped, null is absent) or the array form by position (at most 43
  // elements). Anything else is the type error expecting "struct Data". Text also refuses a key given twice.
  static std::expected<Data, std::string> from_value(const boost::json::value& value);
  static std::expected<Data, std::string> from_text(std::string_view text);

  bool operator==(const Data&) const = default;
};

// One member of the record by its kind, so that every form walks the same table.
using DataMember = std::variant<std::optional<double> Data::*, std::optional<std::int64_t> Data::*,
                                std::optional<bool> Data::*, std::optional<std::string> Data::*>;

struct DataField {
  std::string_view key;
  DataMember member;
};

inline constexpr std::size_t data_field_count = 43;
// The measured values, positions 0 to 30, are the ones a snapshot keeps.
inline constexpr std::size_t snapshot_field_count = 31;

// Every field in declaration order, which is the position of the array forms.
extern const std::array<DataField, data_field_count> data_fields;
extern const std::array<std::string_view, data_field_count> data_keys;

// The snapshot array: exactly 31 values, null where absent or not finite.
boost::json::array snapshot_array(const Data& data);

// A record from a snapshot array: element i is field i, null elements are absent, elements past the 31st are
// ignored, a shorter array leaves the later fields absent; a value of the wrong kind fails the record.
std::expected<Data, std::string> data_from_snapshot_array(const boost::json::array& values);

}  // namespace kestrune::bt
