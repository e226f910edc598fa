/*
 * Checks for how long an answer may be cached, given its URL and the current time. The clock is an
 * argument, so the table can place a case seconds before or after a mark. No value means the
 * answer is not to be cached.
 */
#include "tools/cache_ttl.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace kestrune::tools {
namespace {

// 2026-12-19 00:00:00 UTC.
constexpr std::int64_t midnight_ms = 1'797'638'400'000;
constexpr std::int64_t second_ms = 1'000;
constexpr std::int64_t hour_ms = 3'600'000;

constexpr const char* futures_daily = "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&interval=1d&limit=8";
constexpr const char* position_5m =
    "https://fapi.binance.com/futures/data/topLongShortPositionRatio?symbol=BTCUSDT&period=5m&limit=1";

struct TtlCase {
  const char* name;
  const char* url;
  std::int64_t now_ms;
  std::optional<std::int64_t> want;
};

TEST(CacheTtl, KeepsOnlyPeriodDocumentsUntilJustAfterTheirMark) {
  // Noon is itself a five-minute mark, so offsets from it read as offsets from a mark.
  const std::int64_t noon = midnight_ms + 12 * hour_ms;
  // Daily klines last until five seconds after midnight, at most six hours: two seconds before
  // midnight gives 2 + 5 = 7 seconds. Five-minute statistics last until ten seconds after the next
  // mark, at most five minutes: at 4:59 that is 1 + 10 = 11 seconds, and at 5:05 the 295 + 10 are
  // cut to 300. For the time before 1970, the remainder in C++ is negative and has to be shifted
  // into the day; otherwise the two seconds to midnight would come out as more than a day.
  const TtlCase cases[] = {
      {"daily just before midnight", futures_daily, midnight_ms - 2 * second_ms, 7'000},
      {"daily just after midnight", futures_daily, midnight_ms + second_ms, 21'600'000},
      {"daily within the settle time", futures_daily, midnight_ms + 4 * second_ms, 21'600'000},
      {"spot daily", "https://api.binance.com/api/v3/klines?symbol=BTCUSDT&interval=1d&limit=8",
       midnight_ms - 2 * second_ms, 7'000},
      {"daily of seven days", "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&interval=1d&limit=7",
       midnight_ms, std::nullopt},
      {"hourly klines", "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&interval=1h&limit=8", midnight_ms,
       std::nullopt},
      {"the first parameter counts", "https://fapi.binance.com/fapi/v1/klines?interval=1h&interval=1d&limit=8",
       midnight_ms, std::nullopt},
      {"values compare decoded", "https://fapi.binance.com/fapi/v1/klines?interval=1%64&limit=%38", midnight_ms,
       21'600'000},
      {"five minutes before the mark", position_5m, noon + 4 * 60 * second_ms + 59 * second_ms, 11'000},
      {"five minutes after the mark", position_5m, noon + 5 * 60 * second_ms + 5 * second_ms, 300'000},
      {"history of a hundred", "https://fapi.binance.com/futures/data/openInterestHist?symbol=X&period=5m&limit=100",
       noon, std::nullopt},
      {"statistics on the spot host", "https://api.binance.com/futures/data/takerlongshortRatio?period=5m&limit=1",
       noon, std::nullopt},
      {"futures exchange information", "https://fapi.binance.com/fapi/v1/exchangeInfo?anything=1", noon, 1'800'000},
      {"futures exchange information bare", "https://fapi.binance.com/fapi/v1/exchangeInfo", noon, 1'800'000},
      {"spot exchange information", "https://api.binance.com/api/v3/exchangeInfo", noon, std::nullopt},
      {"another host", "https://api.coingecko.com/api/v3/search?query=btc", noon, std::nullopt},
      {"no url", "::not a url", noon, std::nullopt},
      // Times before 1970 take the remainder within the day too.
      {"daily before the epoch", futures_daily, -2 * second_ms, 7'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cache_ttl_ms(c.url, c.now_ms), c.want);
  }
}

}  // namespace
}  // namespace kestrune::tools
