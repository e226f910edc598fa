/*
 * Checks that redaction puts *** in place of credential values in a URL's query, whatever the case
 * of the parameter name. Names, order, empty parts, the fragment and other parameters must come
 * through unchanged.
 */
#include "types/redact.hpp"

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

TEST(RedactUrl, StripsCredentialValues) {
  struct Case {
    const char* url;
    const char* want;
  };
  const Case cases[] = {
      {"https://h/x?key=abc", "https://h/x?key=***"},
      {"https://h/x?a=1&apikey=abc&b=2", "https://h/x?a=1&apikey=***&b=2"},
      {"https://h/x?API_KEY=abc&x_cg_pro_api_key=def", "https://h/x?API_KEY=***&x_cg_pro_api_key=***"},
      {"https://h/x?token=t#frag", "https://h/x?token=***#frag"},
      {"https://h/x?secret=s&signature=g&password=p", "https://h/x?secret=***&signature=***&password=***"},
      {"https://h/x?symbol=BTCUSDT&limit=5", "https://h/x?symbol=BTCUSDT&limit=5"},
      {"https://h/v2/abcdef?key", "https://h/v2/abcdef?key"},
      {"https://h/x", "https://h/x"},
      {"https://h/x?", "https://h/x?"},
      {"https://h/x?a=1&&key=z&", "https://h/x?a=1&&key=***&"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(redact_url(c.url), c.want);
  }
  // The URL occurs twice in this message, as in an error that quotes it again, and both
  // occurrences must be redacted.
  EXPECT_EQ(redact_url_in("connect to https://h/x?key=abc failed (https://h/x?key=abc)", "https://h/x?key=abc"),
            "connect to https://h/x?key=*** failed (https://h/x?key=***)");
}

}  // namespace
}  // namespace kestrune::types
