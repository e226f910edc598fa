// A snapshot the background recorder stored shortly before the cursor is what the live screen itself showed, so
// its values replace the rebuilt ones, and the warnings whose topic it filled go.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>

#include "bt/snapshot/snapshot_stages.hpp"

namespace kestrune::bt::snapshot_stages {
namespace {

using namespace std::chrono;

using Number = std::optional<double> Data::*;

// Each takes the recorded value and the note "exact" with the recording's time.
constexpr std::array<std::string_view, 17> replaced_fields{
    "price",
    "price_change_pct_24h",
    "spot_volume_usd",
    "futures_volume_usd",
    "basis_pct",
    "open_interest_usd",
    "oi_change_pct_24h",
    "global_long_short_ratio",
    "top_trader_account_ratio",
    "top_trader_position_ratio",
    "taker_buy_sell_ratio",
    "rsi_14",
    "realized_vol_24h_pct",
    "weekly_volume_median_usd",
    "market_cap",
    "fdv",
    "circulating_supply",
};

// The record's number field of that key; every key above names one.
Number number_member(std::string_view key) {
  // Looks a key up in the table of data fields, so that replaced_fields can serve both for the
  // value and as the name of its note.
  for (const auto& field : data_fields) {
    if (field.key == key) {
      // std::get throws if the field is not an optional number, so replaced_fields may list only
      // keys of that type.
      return std::get<Number>(field.member);
    }
  }
  // Reached only by a key that data_fields lacks, which is an error in the list above and not in
  // the input.
  std::abort();
}

// These take the recorded value and keep their notes.
constexpr std::array<Number, 5> kept_note_fields{&Data::index_price, &Data::funding_interval_hours,
                                                 &Data::open_interest_contracts, &Data::total_supply,
                                                 &Data::max_supply};

// The prefix must match how a warning's text begins, so rewording a warning in market_fields means
// changing it here too.
struct FilledTopic {
  std::string_view warning_prefix;
  Number filled_by;
};

constexpr std::array<FilledTopic, 8> filled_topics{{
    {"Spot ticker", &Data::spot_volume_usd},
    {"Futures ticker", &Data::futures_volume_usd},
    {"Funding rate", &Data::funding_rate_8h},
    {"Open interest", &Data::open_interest_usd},
    {"Global long/short", &Data::global_long_short_ratio},
    {"Klines", &Data::rsi_14},
    {"Weekly volume", &Data::weekly_volume_median_usd},
    {"CoinGecko", &Data::market_cap},
}};

// "%H:%M:%S UTC" of the day, empty outside the calendar's years.
std::string time_of_day(std::int64_t ts_ms) {
  constexpr auto first_day = sys_days{year::min() / January / 1};
  constexpr auto last_day = sys_days{year::max() / December / 31};
  const auto day = floor<days>(sys_time<milliseconds>{milliseconds{ts_ms}});
  // Checked before the clock is split up, while the value is still only a count of days.
  if (day < first_day || day > last_day) {
    return {};
  }
  // The day was rounded down, so the remainder is never negative, even before 1970: -1000 ms falls
  // on the day before and reads 23:59:59.
  const hh_mm_ss clock{floor<seconds>(milliseconds{ts_ms} - day.time_since_epoch())};
  return fmt::format("{:02}:{:02}:{:02} UTC", clock.hours().count(), clock.minutes().count(),
                     clock.seconds().count());
}

}  // namespace

// Copies only what the recording holds; a value it lacks leaves the rebuilt one in place with its
// note. It has to run after the market fields are rebuilt, or they would overwrite it.
void recorded_overlay(const db::Snapshot& recorded, SnapshotResult& result) {
  auto& data = result.data;
  const auto& rec = recorded.data;
  const std::string told =
      fmt::format("Recorded snapshot at {}: the tool's own value at that moment", time_of_day(recorded.ts));
  for (const auto field : replaced_fields) {
    const auto member = number_member(field);
    if (rec.*member) {
      data.*member = rec.*member;
      set_note(result, field, Quality::exact, told);
    }
  }
  for (const auto member : kept_note_fields) {
    if (rec.*member) {
      data.*member = rec.*member;
    }
  }
  // The high and the change from it are taken as a pair, so the percentage never refers to a
  // different high.
  if (rec.ath) {
    data.ath = rec.ath;
    data.ath_change_pct = rec.ath_change_pct;
    set_note(result, "ath", Quality::exact, told);
    set_note(result, "ath_change_pct", Quality::exact, told);
  }
  if (rec.funding_rate_8h) {
    data.funding_rate_8h = rec.funding_rate_8h;
    data.funding_rate_1h = rec.funding_rate_1h;
    set_note(result, "funding_rate_8h", Quality::exact,
             fmt::format("{} (Binance's live predicted rate; the tool treats it as an 8h rate)", told));
    // The recorded rate is in percent and this one is a fraction: 0.01 becomes 0.0001. Without
    // this line the fraction would still hold the rebuilt rate.
    result.funding_rate = *rec.funding_rate_8h / 100;
  }
  // The flip was judged against this average, so the two are replaced together, even when the
  // recording has no flip.
  if (rec.funding_avg_7d_pct) {
    data.funding_avg_7d_pct = rec.funding_avg_7d_pct;
    data.funding_flip = rec.funding_flip;
    set_note(result, "funding_avg_7d_pct", Quality::exact, told);
  }
  // Both ends of the range and the verdict drawn from them move together, so that the extreme fits
  // the range shown.
  if (rec.global_ratio_24h_min) {
    data.global_ratio_24h_min = rec.global_ratio_24h_min;
    data.global_ratio_24h_max = rec.global_ratio_24h_max;
    data.ratio_extreme = rec.ratio_extreme;
  }
  // Must come last, because it looks at the merged values: "Open interest unavailable" goes once
  // open_interest_usd is filled and stays otherwise.
  std::erase_if(result.warnings, [&](const std::string& warning) {
    return std::any_of(filled_topics.begin(), filled_topics.end(), [&](const FilledTopic& topic) {
      return warning.starts_with(topic.warning_prefix) && (data.*topic.filled_by).has_value();
    });
  });
}

}  // namespace kestrune::bt::snapshot_stages
