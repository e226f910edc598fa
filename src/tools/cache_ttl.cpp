#include "tools/cache_ttl.hpp"

#include <algorithm>

#include "adapters/binance/binance_tool_urls.hpp"

namespace kestrune::tools {
namespace {

constexpr std::int64_t day_ms = 86'400'000;
constexpr std::int64_t five_minutes_ms = 300'000;
// A day's or a period's rows settle a few seconds after their mark.
constexpr std::int64_t day_settle_ms = 5'000;
constexpr std::int64_t period_settle_ms = 10'000;
constexpr std::int64_t max_daily_ttl_ms = 21'600'000;
constexpr std::int64_t exchange_info_ttl_ms = 1'800'000;
// The weekly volume check asks for seven closed days and today.
constexpr std::string_view cached_daily_limit = "8";

std::int64_t floor_mod(std::int64_t value, std::int64_t divisor) {
  const auto rest = value % divisor;
  return rest < 0 ? rest + divisor : rest;
}

}  // namespace

std::optional<std::int64_t> cache_ttl_ms(std::string_view url, std::int64_t now_ms) {
  const auto document = adapters::binance_period_document(url, cached_daily_limit);
  if (!document) {
    return std::nullopt;
  }
  switch (*document) {
    case adapters::BinancePeriodDocument::daily_klines:
      return std::min(day_ms + day_settle_ms - floor_mod(now_ms, day_ms), max_daily_ttl_ms);
    case adapters::BinancePeriodDocument::five_minute_statistics:
      return std::min(five_minutes_ms + period_settle_ms - floor_mod(now_ms, five_minutes_ms), five_minutes_ms);
    case adapters::BinancePeriodDocument::futures_exchange_info:
      return exchange_info_ttl_ms;
  }
  return std::nullopt;
}

}  // namespace kestrune::tools
