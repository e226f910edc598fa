// Bars of any timeframe, served from the cached bars of `candles_tf` and folded from stored minutes where
// missing. Only a folded bar whose minutes all lay in one coverage range of the minutes is cached (origin 0).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bt/candles.hpp"
#include "bt/db/coverage.hpp"

namespace kestrune::bt::db {

struct Connection;

// open_time of the cached bars with open_time in [from, to).
std::expected<std::unordered_set<std::int64_t>, std::string> cached_tf_open_times(Connection& conn,
                                                                                  std::string_view symbol,
                                                                                  std::string_view source,
                                                                                  std::int64_t tf_ms,
                                                                                  std::int64_t from, std::int64_t to);

// The runs of consecutive bar starts of [from, to) that are not cached; `from` is first aligned down to the grid.
std::vector<TimeRange> missing_bar_ranges(const std::unordered_set<std::int64_t>& cached, std::int64_t from,
                                          std::int64_t to, std::int64_t tf_ms);

// Bars folded from the minutes that closed by `to`, from `from` on; the last may be unfinished.
std::expected<std::vector<Candle>, std::string> build_tf_from_1m(Connection& conn, std::string_view symbol,
                                                                 std::string_view source, std::int64_t from,
                                                                 std::int64_t to, std::int64_t tf_ms);

// Writes each bar that lies inside one of `coverage` as a folded bar; the others are left out.
std::expected<void, std::string> insert_cached_tf_bars(Connection& conn, std::span<const Candle> bars,
                                                       std::span<const TimeRange> coverage, std::string_view symbol,
                                                       std::string_view source, std::int64_t tf_ms);

// The bars from `from` (aligned down to the grid) up to `to`: the whole ones cached or folded and cached, then
// the unfinished bar holding `to`, never cached. A failed cache write fails the load and keeps nothing of it.
std::expected<std::vector<Candle>, std::string> load_tf_candles(Connection& conn, std::string_view symbol,
                                                                std::string_view source, std::int64_t from,
                                                                std::int64_t to, std::int64_t tf_ms);

}  // namespace kestrune::bt::db
