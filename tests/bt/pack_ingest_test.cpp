// The history a pack case's replay reads, downloaded against the Binance, Bitunix and CoinGecko fakes on virtual
// time: which sources each kind of case asks, how a CoinGecko rate limit is waited out, and when CoinGecko's
// failure fails the case.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bt/coingecko_rig.hpp"
#include "bt/ingest_rig.hpp"
#include "bt/pack/pack_ingest.hpp"
#include "fakes/coin_sources_fake.hpp"

namespace kestrune::bt::testing {
namespace pack_ingest_test {

constexpr std::int64_t day = db::day_ms;
constexpr std::int64_t now0 = at(47) + 40 * day;
constexpr std::int64_t listed = now0 - 40 * day;

struct PackIngestRig : IngestRig {
  PackIngestRig() : IngestRig(now0, listed) { route_coingecko_to(coins); }

  Ingested ingest(std::string mode, std::string source, bool require_market_cap) {
    return run(ingest_pack_case(db, clients, coingecko,
                                {.mode = std::move(mode),
                                 .symbol = "ABCUSDT",
                                 .source = std::move(source),
                                 .onboard_ms = listed,
                                 .start_ms = now0 - 10 * day,
                                 .after_ms = day,
                                 .require_market_cap = require_market_cap},
                                wall()));
  }

  fakes::CoinSourcesFake coins;
  CoinGeckoClient coingecko = new_coingecko_client();
};

TEST(PackIngest, EachKindOfCaseAsksItsSources) {
  struct Case {
    std::string_view name;
    std::string mode;
    std::string source;
    bool require_market_cap;
    bool rate_limited;
    std::string_view error;  // empty: the case is usable
    std::function<void(PackIngestRig&)> check;
  };
  const Case cases[] = {
      // No exchange serves bars of another source, so nothing is asked.
      {"spot", "shitcoins", "spot", false, false, "no native candles for source spot",
       [](PackIngestRig& rig) { EXPECT_EQ(rig.sent(), 0U); }},
      // Bars and minutes only: no funding, no market series, and the market cap is not asked for.
      {"bitunix small cap", "shitcoins", "bitunix", true, false, "",
       [](PackIngestRig& rig) {
         EXPECT_GT(rig.bitunix.sent(), 0U);
         EXPECT_EQ(rig.binance.server().requests().size(), 0U);
         EXPECT_EQ(rig.coins.total(), 0U);
         EXPECT_FALSE(rig.coverage("ABCUSDT", "tf:86400000:bitunix").empty());
       }},
      // A major's market series wait for its data panel.
      {"binance major", "majors", "binance", true, false, "",
       [](PackIngestRig& rig) {
         EXPECT_EQ(rig.coins.total(), 0U);
         EXPECT_EQ(rig.binance.count("/fapi/v1/premiumIndexKlines"), 0U);
         EXPECT_FALSE(rig.coverage("ABCUSDT", "funding").empty());
         EXPECT_FALSE(rig.coverage("ABCUSDT", "tf:300000:binance").empty());
         // The minutes reach from four days before the start to three days past its day of replay.
         EXPECT_EQ(rig.coverage("ABCUSDT", "binance"),
                   (std::vector<db::TimeRange>{{now0 - 14 * day, now0 - 6 * day}}));
       }},
      {"binance small cap", "shitcoins", "binance", true, false, "",
       [](PackIngestRig& rig) {
         EXPECT_GT(rig.binance.count("/fapi/v1/premiumIndexKlines"), 0U);
         EXPECT_EQ(rig.coins.count("/api/v3/coins/abc-coin/market_chart"), 1U);
       }},
      // Three waits of 66 s, four runs of the market series in all; then the market cap decides.
      {"rate limited, market cap required", "shitcoins", "binance", true, true,
       "CoinGecko data unavailable (market cap is required)", [](PackIngestRig&) {}},
      {"rate limited, market cap not required", "shitcoins", "binance", false, true, "", [](PackIngestRig&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackIngestRig rig;
    if (c.rate_limited) {
      rig.coins.fail("/api/v3/search", 429);
    }
    const auto started = rig.now_ms();
    const auto ingested = rig.ingest(c.mode, c.source, c.require_market_cap);
    if (c.error.empty()) {
      EXPECT_TRUE(ingested) << ingested.error();
    } else {
      ASSERT_FALSE(ingested);
      EXPECT_EQ(ingested.error(), c.error);
    }
    if (c.rate_limited) {
      EXPECT_EQ(rig.coins.count("/api/v3/search"), 4U);
      EXPECT_GE(rig.now_ms() - started, 3 * pack_rate_limit_wait_ms);
      EXPECT_LT(rig.now_ms() - started, 4 * pack_rate_limit_wait_ms);
    }
    c.check(rig);
  }
}

}  // namespace pack_ingest_test
}  // namespace kestrune::bt::testing
