/*
 * Builds a synthetic price history by sampling one caller-supplied price function at several
 * steps, so the series agree with each other at any shared instant.
 */
#include "job_bundle.hpp"

#include "types/time_units.hpp"

namespace kestrune::bench {

using types::hour_ms;
using types::minute_ms;

// price_at must answer outside the range too: from 110 hours before from_ms up to, but not
// including, one hour past to_ms.
analyzer::SymbolHistory job_bundle(std::int64_t from_ms, std::int64_t to_ms,
                                   const std::function<double(std::int64_t)>& price_at) {
  analyzer::SymbolHistory h;
  h.spot_symbol = "ABCUSDT";
  for (std::int64_t t = from_ms; t < to_ms; t += minute_ms) {
    const double p = price_at(t);
    const analyzer::Kline k{.open_time = t, .open = p, .high = p * 1.001, .low = p * 0.999, .close = p,
                            .volume = 10, .quote_volume = 10 * p, .taker_buy_base = 6, .taker_buy_quote = 6 * p};
    h.perp_1m.push_back(k);
    h.mark.push_back({t, p});
    h.index.push_back({t, p * 0.9999});
  }
  // Copied only once the minute loop has filled perp_1m, so both markets hold identical candles.
  h.spot_1m = h.perp_1m;
  // Steps count from from_ms, not from clock hours; with from_ms equal to to_ms this still yields
  // 110 candles while the other series stay empty.
  for (std::int64_t t = from_ms - 110 * hour_ms; t < to_ms; t += hour_ms) {
    h.perp_1h.push_back(analyzer::Kline{.open_time = t, .open = price_at(t), .high = price_at(t) * 1.01,
                                        .low = price_at(t) * 0.99, .close = price_at(t + hour_ms)});
  }
  for (std::int64_t t = from_ms; t < to_ms; t += 5 * minute_ms) {
    const double p = price_at(t);
    h.oi.push_back({t, 1e6 * p, 1e4});
    h.glsr.push_back({t, 1.2, std::nullopt});
    h.ttar.push_back({t, 1.1, std::nullopt});
    h.ttpr.push_back({t, 1.3, std::nullopt});
    h.taker.push_back({t, 0.95, std::nullopt});
  }
  for (std::int64_t t = from_ms; t < to_ms; t += 8 * hour_ms) h.funding.push_back({t, 0.0001});
  return h;
}

}  // namespace kestrune::bench
