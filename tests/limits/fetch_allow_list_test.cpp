/*
 * Two tables drive check_fetch_url and binance_request_weight, which both take the URL as plain
 * text. The first pairs each URL with the service it resolves to or the error it must give. A
 * refusal names one of three stages: text that does not parse, then scheme, user information or
 * port, then host and path together. The second table gives the request weight of Binance URLs and
 * an empty answer for everything else. Rows share no state, so they can be added or moved freely.
 */
#include "limits/fetch_allow_list.hpp"

#include <gtest/gtest.h>

namespace kestrune::limits {
namespace {

struct UrlCase {
  const char* name;
  const char* url;
  // Empty means the URL must be refused with want_error. When it is set the test never reads
  // want_error, so those rows leave it blank.
  std::optional<FetchService> want;
  const char* want_error;  // prefix for "bad url: ", whole text otherwise
};

// Host and path prefix are checked as a pair: /api/v3/ticker/24hr passes on api.binance.com but is
// refused on fapi.binance.com, and a wrong path gives the same "host not allowed" as a wrong host.
// Dot segments are refused rather than resolved: /fapi/v1/../v2/x would still end up under /fapi/,
// yet it must fail.
const UrlCase url_cases[] = {
    {"futures_fapi", "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT", FetchService::binance_futures, ""},
    {"futures_data", "https://fapi.binance.com/futures/data/openInterestHist?symbol=BTCUSDT",
     FetchService::binance_futures, ""},
    {"spot", "https://api.binance.com/api/v3/ticker/24hr", FetchService::binance_spot, ""},
    {"coingecko", "https://api.coingecko.com/api/v3/coins/markets?vs_currency=usd", FetchService::coingecko, ""},
    {"explicit_default_port", "https://fapi.binance.com:443/fapi/v1/time", FetchService::binance_futures, ""},
    {"host_case_folded", "https://FAPI.Binance.COM/fapi/v1/time", FetchService::binance_futures, ""},
    {"plain_http", "http://fapi.binance.com/fapi/v1/time", std::nullopt, "url not allowed"},
    {"user_and_password", "https://u:p@fapi.binance.com/fapi/v1/time", std::nullopt, "url not allowed"},
    {"user_only", "https://u@api.coingecko.com/api/v3/ping", std::nullopt, "url not allowed"},
    {"other_port", "https://fapi.binance.com:8443/fapi/v1/time", std::nullopt, "url not allowed"},
    // Scheme and user information are refused before the host is looked at.
    {"http_to_unknown_host", "http://example.com/fapi/", std::nullopt, "url not allowed"},
    {"unknown_host", "https://example.com/api/v3/x", std::nullopt, "host not allowed"},
    {"lookalike_host", "https://fapi.binance.com.example.com/fapi/v1/time", std::nullopt, "host not allowed"},
    {"ip_literal", "https://52.84.150.34/fapi/v1/time", std::nullopt, "host not allowed"},
    {"ipv6_literal", "https://[::1]/fapi/v1/time", std::nullopt, "host not allowed"},
    {"encoded_host", "https://fapi%2ebinance.com/fapi/v1/time", std::nullopt, "host not allowed"},
    {"coingecko_other_version", "https://api.coingecko.com/api/v4/coins", std::nullopt, "host not allowed"},
    {"futures_host_spot_path", "https://fapi.binance.com/api/v3/ticker/24hr", std::nullopt, "host not allowed"},
    {"spot_host_futures_path", "https://api.binance.com/fapi/v1/klines", std::nullopt, "host not allowed"},
    {"prefix_is_case_sensitive", "https://fapi.binance.com/FAPI/v1/time", std::nullopt, "host not allowed"},
    {"prefix_needs_its_slash", "https://fapi.binance.com/fapix/v1", std::nullopt, "host not allowed"},
    {"dot_dot_out_of_prefix", "https://fapi.binance.com/fapi/../api/v3/x", std::nullopt, "host not allowed"},
    {"dot_dot_inside_prefix", "https://fapi.binance.com/fapi/v1/../v2/x", std::nullopt, "host not allowed"},
    {"encoded_dots", "https://fapi.binance.com/fapi/%2e%2e/api/v3/x", std::nullopt, "host not allowed"},
    {"encoded_dots_upper", "https://fapi.binance.com/fapi/%2E%2E/api/v3/x", std::nullopt, "host not allowed"},
    {"mixed_dots", "https://fapi.binance.com/fapi/.%2E/api/v3/x", std::nullopt, "host not allowed"},
    {"encoded_slash", "https://fapi.binance.com/fapi%2F..%2Fapi/v3/x", std::nullopt, "host not allowed"},
    {"backslash_encoded", "https://fapi.binance.com/fapi/%5C../x", std::nullopt, "host not allowed"},
    {"single_dot_leaves_prefix", "https://fapi.binance.com/./api/v3/x", std::nullopt, "host not allowed"},
    {"no_path", "https://api.coingecko.com", std::nullopt, "host not allowed"},
    {"garbage", "not a url", std::nullopt, "bad url: "},
    {"empty", "", std::nullopt, "bad url: "},
    {"raw_backslash", "https://fapi.binance.com/fapi\\..\\api", std::nullopt, "bad url: "},
};

TEST(CheckFetchUrl, AllowListTable) {
  for (const auto& c : url_cases) {
    SCOPED_TRACE(c.name);
    const auto result = check_fetch_url(c.url);
    if (c.want) {
      // The fatal assert leaves the test before *result is read on an error. It also means that
      // rows after a failing one are not checked in that run.
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, *c.want);
      continue;
    }
    ASSERT_FALSE(result);
    // As a string_view the text is compared by its characters below; two const char* would be
    // compared by address.
    const std::string_view want_error = c.want_error;
    // The parser's own wording is not pinned, only that some follows: the error must start with
    // these 9 characters and be longer than them.
    if (want_error == "bad url: ") {
      EXPECT_TRUE(result.error().starts_with(want_error)) << result.error();
      EXPECT_GT(result.error().size(), want_error.size()) << "the parser's reason is missing";
    } else {
      EXPECT_EQ(result.error(), want_error);
    }
  }
}

struct WeightCase {
  const char* url;
  // Empty is for a URL that has no Binance weight, such as another host or text that is no URL. It
  // differs from 0, which is a Binance request that costs nothing.
  std::optional<double> want;
};

// The klines rows on the futures host sit on both sides of each step: a limit up to 99 weighs 1,
// 100 to 499 weighs 2, 500 to 1000 weighs 5 and more weighs 10. So 4294967295 still fits 32 bits
// and gives 10, while one more falls back to 500 and gives 5. The spot host does not use these
// steps: limit=1500 weighs 2 there. Under /futures/data/ even a path ending in ticker/24hr weighs
// 0.
const WeightCase weight_cases[] = {
    {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&interval=1m&limit=99", 1},
    {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&limit=100", 2},
    {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&limit=499", 2},
    {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&limit=500", 5},
    {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT", 5},
    {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&limit=1000", 5},
    {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&limit=1001", 10},
    {"https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&limit=1500", 10},
    {"https://fapi.binance.com/fapi/v1/klines?limit=+50", 1},
    {"https://fapi.binance.com/fapi/v1/klines?limit=50&limit=1500", 1},  // the first one counts
    // Values that are not an unsigned 32-bit number count as the default 500.
    {"https://fapi.binance.com/fapi/v1/klines?limit=", 5},
    {"https://fapi.binance.com/fapi/v1/klines?limit=+", 5},
    {"https://fapi.binance.com/fapi/v1/klines?limit=-5", 5},
    {"https://fapi.binance.com/fapi/v1/klines?limit=12x", 5},
    {"https://fapi.binance.com/fapi/v1/klines?limit=4294967296", 5},
    {"https://fapi.binance.com/fapi/v1/klines?limit=4294967295", 10},
    {"https://fapi.binance.com/futures/data/openInterestHist?symbol=BTCUSDT&period=5m", 0},
    {"https://fapi.binance.com/futures/data/ticker/24hr", 0},
    {"https://fapi.binance.com/fapi/v1/ticker/24hr", 40},
    {"https://fapi.binance.com/fapi/v1/ticker/24hr?symbol=BTCUSDT", 2},
    {"https://fapi.binance.com/fapi/v1/exchangeInfo", 20},
    {"https://fapi.binance.com/fapi/v1/aggTrades?symbol=BTCUSDT", 20},
    {"https://fapi.binance.com/fapi/v1/premiumIndex", 2},
    {"https://api.binance.com/api/v3/ticker/24hr", 40},
    {"https://api.binance.com/api/v3/ticker/24hr?symbol=BTCUSDT", 2},
    {"https://api.binance.com/api/v3/klines?symbol=BTCUSDT&limit=1500", 2},
    {"https://api.coingecko.com/api/v3/ping", std::nullopt},
    {"https://example.com/fapi/v1/klines", std::nullopt},
    {"not a url", std::nullopt},
};

TEST(BinanceRequestWeight, Table) {
  for (const auto& c : weight_cases) {
    SCOPED_TRACE(c.url);
    // Both sides are optionals, so an empty answer never equals 0. The weights are small whole
    // numbers, which a double holds exactly.
    EXPECT_EQ(binance_request_weight(c.url), c.want);
  }
}

}  // namespace
}  // namespace kestrune::limits
