/*
 * Turns a Data record into JSON and back by walking one table that pairs each key with a pointer
 * to its member. Writing visits the member pointer and yields a JSON value or null; reading visits
 * the same pointer to learn the kind to expect, then fills the field from a text cursor or an
 * already parsed value. The object form goes by key, while the snapshot form goes by position and
 * stops after the measured fields. A new field therefore needs a table row in the right place, and
 * the readers and writers follow from it.
 */
#include "bt/data.hpp"

#include <cmath>
#include <type_traits>
#include <utility>

#include <boost/json/object.hpp>

#include "readers/json_cursor.hpp"
#include "types/json_read.hpp"

namespace kestrune::bt {

// Row order is a storage format: a snapshot element has no key, so moving a row changes what
// stored arrays mean. Rows 0 to 30, price to ath_change_pct, go into snapshots, and
// oi_market_cap_ratio at 31 is the first left out. A missing row would still compile, leaving an
// empty key and a null member pointer at the end.
const std::array<DataField, data_field_count> data_fields{{
    {"price", &Data::price},
    {"price_change_pct_24h", &Data::price_change_pct_24h},
    {"spot_volume_usd", &Data::spot_volume_usd},
    {"futures_volume_usd", &Data::futures_volume_usd},
    {"funding_rate_8h", &Data::funding_rate_8h},
    {"funding_rate_1h", &Data::funding_rate_1h},
    {"index_price", &Data::index_price},
    {"basis_pct", &Data::basis_pct},
    {"open_interest_contracts", &Data::open_interest_contracts},
    {"open_interest_usd", &Data::open_interest_usd},
    {"global_long_short_ratio", &Data::global_long_short_ratio},
    {"top_trader_account_ratio", &Data::top_trader_account_ratio},
    {"top_trader_position_ratio", &Data::top_trader_position_ratio},
    {"taker_buy_sell_ratio", &Data::taker_buy_sell_ratio},
    {"oi_change_pct_24h", &Data::oi_change_pct_24h},
    {"funding_avg_7d_pct", &Data::funding_avg_7d_pct},
    {"funding_interval_hours", &Data::funding_interval_hours},
    {"funding_flip", &Data::funding_flip},
    {"global_ratio_24h_min", &Data::global_ratio_24h_min},
    {"global_ratio_24h_max", &Data::global_ratio_24h_max},
    {"ratio_extreme", &Data::ratio_extreme},
    {"rsi_14", &Data::rsi_14},
    {"realized_vol_24h_pct", &Data::realized_vol_24h_pct},
    {"weekly_volume_median_usd", &Data::weekly_volume_median_usd},
    {"market_cap", &Data::market_cap},
    {"fdv", &Data::fdv},
    {"circulating_supply", &Data::circulating_supply},
    {"total_supply", &Data::total_supply},
    {"max_supply", &Data::max_supply},
    {"ath", &Data::ath},
    {"ath_change_pct", &Data::ath_change_pct},
    {"oi_market_cap_ratio", &Data::oi_market_cap_ratio},
    {"futures_spot_volume_ratio", &Data::futures_spot_volume_ratio},
    {"volume_24h_median_ratio", &Data::volume_24h_median_ratio},
    {"volume_spike_flag", &Data::volume_spike_flag},
    {"daily_funding_cost_pct", &Data::daily_funding_cost_pct},
    {"annualized_funding_cost_pct", &Data::annualized_funding_cost_pct},
    {"divergence_flag", &Data::divergence_flag},
    {"fdv_mcap_ratio", &Data::fdv_mcap_ratio},
    {"circulating_pct_of_max", &Data::circulating_pct_of_max},
    {"composite_score", &Data::composite_score},
    {"composite_label", &Data::composite_label},
    {"composite_partial", &Data::composite_partial},
}};

// Copied from data_fields so that an index found among the keys is also the index of the member in
// read_record. It stays below data_fields because objects in one source file are initialized in
// order of definition.
const std::array<std::string_view, data_field_count> data_keys = [] {
  std::array<std::string_view, data_field_count> keys;
  for (std::size_t index = 0; index < data_field_count; ++index) {
    keys[index] = data_fields[index].key;
  }
  return keys;
}();

namespace {

using readers::JsonCursor;
using Failure = std::optional<std::string>;

// An absent field and a NaN or infinite double both become null, since JSON has no notation for
// such numbers. After a round trip the two can't be told apart.
boost::json::value member_value(const Data& data, const DataMember& member) {
  return std::visit(
      [&](auto pointer) -> boost::json::value {
        const auto& field = data.*pointer;
        if (!field) {
          return nullptr;
        }
        // The test is resolved at compile time because std::isfinite can't be called on the string
        // members that this generic lambda is also built for.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*field)>, double>) {
          if (!std::isfinite(*field)) {
            return nullptr;
          }
        }
        return boost::json::value(*field);
      },
      member);
}

// Picks the cursor call from the member's type; the last branch serves strings, the one kind left
// in DataMember. A fifth kind in the variant would land there too and needs its own branch.
template <class T>
std::expected<T, std::string> read_kind(JsonCursor& in) {
  if constexpr (std::is_same_v<T, double>) {
    return in.f64();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return in.i64();
  } else if constexpr (std::is_same_v<T, bool>) {
    return in.boolean();
  } else {
    return in.text();
  }
}

// The same choice for a value that is already parsed. Having the same name as the cursor overload
// lets read_member work with either source.
template <class T>
std::expected<T, std::string> read_kind(const types::Found& found) {
  if constexpr (std::is_same_v<T, double>) {
    return types::read_f64(found);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return types::read_i64(found);
  } else if constexpr (std::is_same_v<T, bool>) {
    return types::read_bool(found);
  } else {
    return types::read_string(found);
  }
}

// Null leaves the field absent; anything else is read by the field's kind.
template <class Source>
Failure read_member(Source& source, Data& out, const DataMember& member, bool is_null) {
  return std::visit(
      [&](auto pointer) -> Failure {
        auto& field = out.*pointer;
        if (is_null) {
          // Null clears the field even if it held a value before, and the source isn't read
          // further.
          field.reset();
          return std::nullopt;
        }
        using T = typename std::remove_cvref_t<decltype(field)>::value_type;
        // The emplace engages the field before the outcome of the read is known, so after a
        // failure the field may be present without a valid value. A record whose read failed must
        // be dropped, not used in part.
        return types::assign_read(field.emplace(), read_kind<T>(source));
      },
      member);
}

Failure read_record(JsonCursor& in, Data& out) {
  return in.record("struct Data", data_keys, [&](std::size_t index) -> Failure {
    // Null is tested before the dispatch by kind, because it is valid for all four kinds and
    // read_member doesn't touch the cursor when told the value is null.
    const bool is_null = in.take_null();
    return read_member(in, out, data_fields[index].member, is_null);
  });
}

}  // namespace

boost::json::value Data::serialize() const {
  boost::json::object out;
  out.reserve(data_field_count);
  // Keys are inserted in table order, which a Boost.JSON object keeps, so the output order is
  // stable.
  for (const auto& field : data_fields) {
    out.emplace(field.key, member_value(*this, field.member));
  }
  return out;
}

// Shares read_record with from_text, so parsed values and raw text follow the same field rules.
std::expected<Data, std::string> Data::from_value(const boost::json::value& value) {
  return readers::read_value<Data>(value, read_record);
}

std::expected<Data, std::string> Data::from_text(std::string_view text) {
  return readers::read_document<Data>(text, read_record);
}

boost::json::array snapshot_array(const Data& data) {
  boost::json::array out;
  out.reserve(snapshot_field_count);
  // Absent fields are pushed as null, not skipped, because a gap would shift the later values to
  // the wrong positions.
  for (std::size_t index = 0; index < snapshot_field_count; ++index) {
    out.push_back(member_value(data, data_fields[index].member));
  }
  return out;
}

std::expected<Data, std::string> data_from_snapshot_array(const boost::json::array& values) {
  Data out;
  // Both limits matter: an array of 40 elements is read up to index 30, and one of 10 leaves
  // fields 10 to 30 absent. The derived fields from 31 on stay absent in either case.
  for (std::size_t index = 0; index < values.size() && index < snapshot_field_count; ++index) {
    const auto found = types::found_of(values[index]);
    // The first element of a wrong kind ends the loop, and the partly filled record is discarded
    // in favour of the error.
    if (auto error = read_member(found, out, data_fields[index].member, values[index].is_null())) {
      return std::unexpected(std::move(*error));
    }
  }
  return out;
}

}  // namespace kestrune::bt
