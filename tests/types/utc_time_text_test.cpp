/*
 * Checks by one table that a full date, time and offset become milliseconds since the start of
 * 1970 in UTC, and that a text in another form or with an impossible date or time gives no value.
 */
#include "types/utc_time_text.hpp"

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

TEST(ParseUtcMs, Table) {
  // 2025-06-03 12:05:09 UTC.
  constexpr std::int64_t noon = 1'748'952'309'000;
  struct Case {
    std::string_view text;
    // Failure needs an empty optional, because negative numbers are valid times: one second before
    // 1970 is -1000.
    std::optional<std::int64_t> want;
  };
  // The offset is taken away from the written time: 14:05:09+02:00 is 12:05:09 UTC, and
  // 06:35:09-05:30 gains five and a half hours to reach the same moment. Fraction digits count as
  // decimals, so .5 is 500 ms and .12 is 120 ms, not 12.
  const Case cases[] = {
      {"2025-06-03T12:05:09Z", noon},
      {"2025-06-03t12:05:09z", noon},
      {"2025-06-03 12:05:09+00:00", noon},
      {"2025-06-03T14:05:09+02:00", noon},
      {"2025-06-03T06:35:09-05:30", noon},
      {"2025-06-03T12:05:09.5Z", noon + 500},
      {"2025-06-03T12:05:09.12Z", noon + 120},
      {"2025-06-03T12:05:09.123999Z", noon + 123},  // fractions of a millisecond cut off
      {"2021-11-10T14:24:11.849Z", 1'636'554'251'849},  // CoinGecko's ath_date form
      {"2024-01-01T02:00:00+02:00", 1'704'067'200'000},
      {"2024-02-29T00:00:00Z", 1'709'164'800'000},
      {"1969-12-31T23:59:59Z", -1000},
      {"2025-06-03T23:59:59Z", noon + (11 * 3600 + 54 * 60 + 50) * 1000LL},
      {"2025-06-03", std::nullopt},  // a bare date
      {"2025-06-03T12:05:09", std::nullopt},
      {"2025-06-03T12:05:09.Z", std::nullopt},
      {"2025-06-03T12:05Z", std::nullopt},
      {"2023-02-29T12:05:09Z", std::nullopt},
      {"2025-13-03T12:05:09Z", std::nullopt},
      {"2025-00-03T12:05:09Z", std::nullopt},
      {"2025-06-31T12:05:09Z", std::nullopt},
      {"2025-06-03T24:00:00Z", std::nullopt},
      {"2025-06-03T12:60:09Z", std::nullopt},
      {"2025-06-03T23:59:60Z", std::nullopt},  // no leap seconds
      {"2025-06-03T12:05:09+24:00", std::nullopt},
      {"2025-06-03T12:05:09+0200", std::nullopt},
      {"2025-06-03X12:05:09Z", std::nullopt},
      {"2025-06-03T12:05:09Z ", std::nullopt},
      {"2025-06-03T12:05:09Zjunk", std::nullopt},  // trailing text
      {"+2025-06-03T12:05:09Z", std::nullopt},
      {"2025-6-03T12:05:09Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_utc_ms(c.text), c.want);
  }
}

}  // namespace
}  // namespace kestrune::types
