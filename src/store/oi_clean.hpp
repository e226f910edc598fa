// Takes temporary level shifts out of the Binance points of an open-interest series: a large step of the
// base-asset open interest followed within 72 hours by a step back of about the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "types/market_records.hpp"

namespace kestrune::store {

// Positions of the Binance points whose base is above 0, ascending.
std::vector<std::size_t> binance_oi_indices(std::span<const types::OiPoint> series);
std::vector<std::int64_t> oi_times_at(std::span<const std::size_t> positions, std::span<const types::OiPoint> series);
std::vector<double> oi_bases_at(std::span<const std::size_t> positions, std::span<const types::OiPoint> series);

// The value of rank ⌊n/2⌋ in the IEEE total order (the upper middle for an even count); values is reordered.
// values must not be empty.
double upper_median(std::span<double> values);

// Rewrites base and usd of the Binance points between each paired step in place; other points stay as they are.
void clean_oi_series(std::vector<types::OiPoint>& points);

}  // namespace kestrune::store
