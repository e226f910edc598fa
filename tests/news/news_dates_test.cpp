#include "news/news_dates.hpp"

#include <gtest/gtest.h>

namespace kestrune::news {
namespace {

struct DateCase {
  std::string_view text;
  std::optional<std::int64_t> want;
};

// 2025-06-03 12:05:09 UTC, a Tuesday.
constexpr std::int64_t noon = 1'748'952'309'000;

TEST(ParseRfc2822, Table) {
  const DateCase cases[] = {
      {"Tue, 03 Jun 2025 12:05:09 +0000", noon},
      {"Tue, 03 Jun 2025 14:05:09 +0200", noon},
      {"Tue, 03 Jun 2025 07:05:09 -0500", noon},
      {"03 Jun 2025 12:05:09 GMT", noon},
      {"tue, 3 jun 2025 12:05:09 ut", noon},
      {"Tue, 03 Jun 2025 08:05:09 EDT", noon},
      {"Tue, 03 Jun 2025 12:05:09 Z", noon},
      {"Tue, 03 Jun 2025 12:05:09 A", noon},   // military zones count as +0000
      {"Tue, 03 Jun 2025 12:05 +0000", noon - 9000},
      {"Tue ,  03 Jun 2025 12:05:09 +0000  ", noon},
      {"Tue, 03 Jun 25 12:05:09 +0000", noon},  // obsolete two-digit year
      {"Thu, 01 Jan 1970 00:00:00 +0000", 0},
      {"Wed, 03 Jun 2025 12:05:09 +0000", std::nullopt},  // the day name contradicts the date
      {"Tue, 31 Jun 2025 12:05:09 +0000", std::nullopt},
      {"Tue, 03 Jun 2025 24:05:09 +0000", std::nullopt},
      {"Tue, 03 Jun 2025 12:05:09 +0060", std::nullopt},
      {"Tue, 03 Jun 2025 12:05:09 J", std::nullopt},
      {"Tue, 03 Jun 2025 12:05:09", std::nullopt},
      {"Tue, 03 Juni 2025 12:05:09 +0000", std::nullopt},
      {"2025-06-03T12:05:09Z", std::nullopt},
      {"Tue, 03 Jun 2025 12:05:09 +0000 extra", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_rfc2822_ms(c.text), c.want);
  }
}

}  // namespace
}  // namespace kestrune::news
