// The chart's delta, profile, TPO and bar-statistics commands of a watched symbol. Each holds the symbol's
// lock for its whole reading; the symbol is looked up exactly as given, without a name check.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <boost/json/value.hpp>

#include "types/cvd_series.hpp"

namespace kestrune::hub {
class SettingsCell;
class SymbolRegistry;
}

namespace kestrune::commands {

inline constexpr std::int64_t session_day_ms = 86400000;
inline constexpr std::int64_t default_tpo_period_ms = 1800000;
// A reply holds at most this many sessions or profiles: enough for ten years of days.
inline constexpr std::int64_t max_periods = 4000;

std::string too_many_periods_text();

std::expected<types::CvdSeries, std::string> cvd(hub::SymbolRegistry& symbols, const hub::SettingsCell& settings,
                                                 std::string symbol, std::int64_t tf_min, std::int64_t from,
                                                 std::int64_t to, std::string mode, std::int64_t param, bool usd,
                                                 std::uint32_t mask);
// {"profile", "tick", "buffer_start"}.
std::expected<boost::json::value, std::string> profile(hub::SymbolRegistry& symbols, std::string symbol,
                                                       std::int64_t from, std::int64_t to, std::int64_t group,
                                                       std::uint32_t mask, double va_pct);
// {"profiles", "tick", "buffer_start"}: one profile per session day (periodMs ≤ 0) or per periodMs bucket.
std::expected<boost::json::value, std::string> session_profiles(hub::SymbolRegistry& symbols,
                                                                const hub::SettingsCell& settings, std::string symbol,
                                                                std::int64_t from, std::int64_t to,
                                                                std::int64_t period_ms, std::int64_t group,
                                                                std::uint32_t mask, double va_pct);
// {"sessions", "tick", "buffer_start"}: one TPO session per day.
std::expected<boost::json::value, std::string> tpo(hub::SymbolRegistry& symbols, const hub::SettingsCell& settings,
                                                   std::string symbol, std::int64_t from, std::int64_t to,
                                                   std::int64_t group, std::uint32_t mask, std::int64_t period_ms);
// {"rows", "period_ms", "tick", "buffer_start"}.
std::expected<boost::json::value, std::string> tpo_range(hub::SymbolRegistry& symbols, std::string symbol,
                                                         std::int64_t from, std::int64_t to, std::int64_t group,
                                                         std::uint32_t mask);
// The TPO period of a range: 30 minutes up to a day, else about a 48th of it, in whole minutes.
std::int64_t tpo_range_period_ms(std::int64_t from, std::int64_t to);
// {"bars", "buffer_start"}.
std::expected<boost::json::value, std::string> bar_stats(hub::SymbolRegistry& symbols, std::string symbol,
                                                         std::int64_t tf_min, std::int64_t from, std::int64_t to,
                                                         std::uint32_t mask);

}  // namespace kestrune::commands
