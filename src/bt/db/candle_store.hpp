// Minute, exchange-bar and daily candles of the replay database. Loads answer ascending rows; every store is one
// transaction, so a batch lands whole or not at all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bt/candles.hpp"

namespace kestrune::bt::db {

struct Connection;

inline constexpr std::int64_t day_ms = 86400000;

struct DailyCandle {
  std::int64_t open_time = 0;  // start of the UTC day
  double h = 0;
  double l = 0;
  double c = 0;
  double qv = 0;  // quote volume

  bool operator==(const DailyCandle&) const = default;
};

// The minutes that closed by `to`: open_time in [from, to - 60000].
std::expected<std::vector<Candle>, std::string> load_1m_candles(Connection& conn, std::string_view symbol,
                                                                std::string_view source, std::int64_t from,
                                                                std::int64_t to);
// open_time in [from, to], both ends included.
std::expected<std::vector<Candle>, std::string> load_1m_candles_between(Connection& conn, std::string_view symbol,
                                                                        std::string_view source, std::int64_t from,
                                                                        std::int64_t to);
// The close of the last minute that closed by `t`.
std::expected<std::optional<double>, std::string> last_1m_close_before(Connection& conn, std::string_view symbol,
                                                                       std::string_view source, std::int64_t t);

// Also drops the folded bars (origin 0) of any timeframe up to a day that may hold one of the new minutes:
// open_time in (first - 1 day, last].
std::expected<void, std::string> store_1m_candles(Connection& conn, std::string_view symbol, std::string_view source,
                                                  std::span<const Candle> candles);
// The exchange's own bars of length `tf_ms`, stored with origin 1.
std::expected<void, std::string> store_tf_candles(Connection& conn, std::string_view symbol, std::string_view source,
                                                  std::int64_t tf_ms, std::span<const Candle> bars);

std::expected<void, std::string> store_1d_candles(Connection& conn, std::string_view symbol, std::string_view source,
                                                  std::span<const DailyCandle> days);
// Up to `n` latest days that ended by `t`, oldest first.
std::expected<std::vector<DailyCandle>, std::string> load_1d_candles_before(Connection& conn, std::string_view symbol,
                                                                            std::string_view source, std::int64_t t,
                                                                            std::int64_t n);
std::expected<std::optional<double>, std::string> max_1d_high_before(Connection& conn, std::string_view symbol,
                                                                     std::string_view source, std::int64_t t);

}  // namespace kestrune::bt::db
