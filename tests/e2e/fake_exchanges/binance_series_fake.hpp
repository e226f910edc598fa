// Binance futures' scripted statistics series for the chart panes: the open-interest history with a 2-hour
// and a 4-hour gap, the three long/short ratio histories at 1, 3 and 0, and premium-index klines that end
// two hours before now, so the funding estimate stops over an hour before the last candle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "venue_fake.hpp"

namespace kestrune::e2e {

// Where the open-interest history has no points, relative to now (ms): open intervals. Both reach into the
// fake candles' last four hours, the short one wholly.
struct OiGap {
  std::int64_t from_ago_ms;
  std::int64_t to_ago_ms;
};
inline constexpr std::int64_t oi_history_span_ms = 10 * 3'600'000;
inline constexpr OiGap oi_short_gap{150 * 60'000, 30 * 60'000};
inline constexpr OiGap oi_long_gap{7 * 3'600'000, 3 * 3'600'000};
// The premium klines end this long before now.
inline constexpr std::int64_t premium_end_ago_ms = 2 * 3'600'000;

// A futures-data row's "timestamp" in both of Binance's forms: the service's JSON integer on even five-minute
// steps, its documentation's numeric text on odd ones.
std::string futures_data_stamp(std::int64_t ts);

// The JSON list of one row per time, as `row` writes it.
template <typename Row>
std::string time_rows(const std::vector<std::int64_t>& times, Row row) {
  std::string text = "[";
  for (const auto ts : times) {
    text += text.size() > 1 ? "," : "";
    text += row(ts);
  }
  return text + "]";
}

// The answer to a history ask of those series, or nothing for other asks.
std::optional<std::string> binance_series_rest(const RestAsk& ask);

}  // namespace kestrune::e2e
