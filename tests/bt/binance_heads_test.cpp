/*
 * Checks, on hand-made response heads and without a network, how the used weight and the wait
 * after a rate limit are read from their headers, including text that is no number.
 */
#include "bt/binance/binance_heads.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kestrune::bt {
namespace binance_heads_test {

// No value leaves the header out, while an empty string sends it empty; the tables test both.
net::HttpResponse head_with(const char* name, std::optional<std::string> value) {
  net::HttpResponse head{.status = 200};
  if (value) {
    head.headers.emplace_back(name, *value);
  }
  return head;
}

TEST(BinanceHeads, UsedWeightIsASignedDecimalOrZero) {
  struct Case {
    std::optional<std::string> header;
    std::int64_t want;
  };
  // The last value is too large for 64 bits and gives 0, not the largest number.
  const Case cases[] = {
      {std::nullopt, 0}, {"2001", 2001}, {"+2001", 2001}, {"-5", -5},   {"abc", 0},
      {"20 01", 0},      {"2001x", 0},   {"", 0},         {"+", 0},     {"99999999999999999999", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.header.value_or("(none)"));
    EXPECT_EQ(binance_used_weight(head_with("x-mbx-used-weight-1m", test.header)), test.want);
  }
}

TEST(BinanceHeads, ARateLimitWaitsWhatRetryAfterSaysUpTo120s) {
  struct Case {
    std::optional<std::string> header;
    int attempt;
    int want_s;
  };
  // The fallback is 10 s times the attempt, so "-5" at attempt 2 waits 20 s. A number too long to
  // read falls back as well, to 10 s and not to the cap.
  const Case cases[] = {
      {"5", 1, 5},      {"+5", 3, 5},        {"0", 2, 0},   {"120", 1, 120}, {"121", 1, 120},
      {"-5", 2, 20},    {"5.5", 1, 10},      {"", 4, 40},   {std::nullopt, 6, 60},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 3, 30},  {"99999999999999999999999", 1, 10},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.header.value_or("(none)"));
    EXPECT_EQ(binance_rate_limit_wait(head_with("retry-after", test.header), test.attempt),
              std::chrono::seconds(test.want_s));
  }
}

}  // namespace binance_heads_test
}  // namespace kestrune::bt
