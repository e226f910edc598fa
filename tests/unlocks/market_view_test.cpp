/*
 * Builds the market view of one coin against a fake Binance and checks its JSON: price, funding
 * and two long/short series, with the unlock times around now. The fixture sets up the replies and
 * fixes now_, and a test passes its own time to view, so a cached reply can be aged without moving
 * a clock. The request count on the fake then shows whether a reply was built anew or reused.
 */
#include "unlocks/market_view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/binance_unlock_fake.hpp"
#include "feeds/feed_rig.hpp"
#include "types/json_write.hpp"
#include "unlocks/coin_view.hpp"
#include "unlocks/unlock_views.hpp"

namespace kestrune::unlocks {
namespace {

constexpr std::int64_t hour_ms = 3600000;

// The view against Binance's four series on the fake; each call names its own now.
class MarketView : public ::testing::Test {
protected:
  // Members are initialised in the order of declaration: binance_ is set up on the fake of feeds_
  // before start() runs for hub_, and now_ is read last, from the started rig.
  MarketView() : hub_(feeds_.start()), now_(feeds_.rig().now_ms()) {
    binance_.candles("ARBUSDT", "4h", {{now_ - 8 * hour_ms, "1", "1.5"}, {now_ - 4 * hour_ms, "1", "2"}});
    // Rows newest first and a funding time given as text, which skips its row.
    binance_.body("/fapi/v1/fundingRate",
                  fmt::format(R"([{{"symbol":"ARBUSDT","fundingTime":{},"fundingRate":"0.00010000","markPrice":"1"}},)"
                              R"({{"fundingTime":{},"fundingRate":-0.0002}},{{"fundingTime":"{}","fundingRate":"1"}}])",
                              now_ - hour_ms, now_ - 9 * hour_ms, now_));
    // The rows come newest first, while the view has to give its series oldest first.
    binance_.body("/futures/data/topLongShortPositionRatio",
                  fakes::long_short_rows({{now_ - hour_ms, "1.5"}, {now_ - 5 * hour_ms, "1.25"}}));
    // Two rows with the same time: both are kept, in the order they arrived.
    binance_.body("/futures/data/globalLongShortAccountRatio",
                  fakes::long_short_rows({{now_ - 2 * hour_ms, "0.75"}, {now_ - 2 * hour_ms, "0.5"}}));
  }
  ~MarketView() override { feeds_.rig().stop(); }

  // The slug selects the unlocks of a view, while the coin leads to the contract, ARB to ARBUSDT.
  // Two slugs may therefore share one contract.
  Event unlock(std::string slug, std::int64_t ts, std::string coin = "ARB") {
    return Event{.id = fmt::format("{}:{}", slug, ts), .ts = ts, .coin = std::move(coin), .slug = std::move(slug),
                 .tokens = 10};
  }
  // The prices decide whether the coin has a contract: without ARBUSDT in the map the view has no
  // series to ask for.
  std::expected<boost::json::object, std::string> view(Unlocks& unlocks, const std::string& slug, std::int64_t now,
                                                       PriceMap prices = {{"ARBUSDT", 1.0}}) {
    return feeds_.rig().run_answered(unlock_market_view(*hub_.limiter(), unlocks, std::move(prices), now, slug));
  }

  feeds::testing::FeedRig feeds_;
  fakes::BinanceUnlockFake binance_{feeds_.fake()};
  hub::Hub& hub_;
  std::int64_t now_;
};

TEST_F(MarketView, NoEventsOrNoContract) {
  // An unknown slug is an error. A known one without a priced contract is a good answer with an
  // empty symbol, and neither sends a request.
  Unlocks unlocks({unlock("arbitrum", now_)}, now_, {}, {});
  const auto unknown = view(unlocks, "optimism", now_);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "no unlocks on record for this coin");
  const auto bare = view(unlocks, "arbitrum", now_, {{"OPUSDT", 1.0}});
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(types::write_json(*bare), R"({"symbol":""})");
  EXPECT_EQ(binance_.total(), 0U);
}

TEST_F(MarketView, TheFourSeriesAndTheUnlockTimes) {
  binance_.candles("ARBUSDT", "4h", {{now_ - 4 * hour_ms, "1", "2"}, {now_ - 8 * hour_ms, "1", "1.5"}});
  // This many milliseconds are 716 hours or 179 steps of four hours, one less than the 180 rows
  // asked for in the ratio series.
  const std::int64_t from = now_ - 2577600000;
  // One unlock on either side of each boundary. The one before from is dropped, those at from and
  // at now are listed, now + 1 becomes "next", and now + 2 appears nowhere.
  Unlocks unlocks({unlock("arbitrum", from - 1), unlock("arbitrum", from), unlock("arbitrum", now_),
                   unlock("arbitrum", now_ + 1), unlock("arbitrum", now_ + 2)},
                  now_, {}, {});
  const auto got = view(unlocks, "arbitrum", now_);
  ASSERT_TRUE(got.has_value()) << got.error();
  // Times inside the series are written as floating-point numbers, unlike from, next and now,
  // which stay integers.
  const auto t = [](std::int64_t ms) { return fmt::format("{}.0", ms); };
  // Funding is given in percent: "0.00010000" becomes 0.01 and the bare number -0.0002 becomes
  // -0.02. A price point is stamped four hours after its candle's start, so the candle from now_ -
  // 8 h lands on now_ - 4 h.
  EXPECT_EQ(types::write_json(*got),
            fmt::format(R"({{"crowd":[[{0},0.75],[{0},0.5]],"from":{1},)"
                        R"("funding":[[{2},-0.02],[{3},0.01]],"next":{4},"now":{5},)"
                        R"("price":[[{6},1.5],[{7},2.0]],"symbol":"ARBUSDT",)"
                        R"("top":[[{8},1.25],[{9},1.5]],"unlocks":[{1},{5}]}})",
                        t(now_ - 2 * hour_ms), from, t(now_ - 9 * hour_ms), t(now_ - hour_ms), now_ + 1, now_,
                        t(now_ - 4 * hour_ms), t(now_), t(now_ - 5 * hour_ms), t(now_ - hour_ms)));
  // Comparing the whole list also shows that a series takes one request. Candles and funding are
  // limited by a start time, the two ratio series by a row count.
  EXPECT_EQ(binance_.targets("/fapi/v1/klines"),
            std::vector<std::string>{fmt::format("/fapi/v1/klines?symbol=ARBUSDT&interval=4h&startTime={}&limit=200", from)});
  EXPECT_EQ(binance_.targets("/fapi/v1/fundingRate"),
            std::vector<std::string>{fmt::format("/fapi/v1/fundingRate?symbol=ARBUSDT&startTime={}&limit=1000", from)});
  EXPECT_EQ(binance_.targets("/futures/data/topLongShortPositionRatio"),
            std::vector<std::string>{"/futures/data/topLongShortPositionRatio?symbol=ARBUSDT&period=4h&limit=180"});
  EXPECT_EQ(binance_.targets("/futures/data/globalLongShortAccountRatio"),
            std::vector<std::string>{"/futures/data/globalLongShortAccountRatio?symbol=ARBUSDT&period=4h&limit=180"});
}

TEST_F(MarketView, OneReplyPerContractForFiveMinutes) {
  // The next unlocks of the two slugs lie a day apart, so "next" shows whose reply was handed out.
  Unlocks unlocks({unlock("arbitrum", now_ + day_ms), unlock("arb-manual", now_ + 2 * day_ms)}, now_, {}, {});
  const auto first = view(unlocks, "arbitrum", now_);
  ASSERT_TRUE(first.has_value());
  struct Case {
    std::string_view name;
    std::string slug;
    std::int64_t later;
    bool rebuilt;
  };
  // The ages count from the first view above, so the case that rebuilds the reply has to come
  // last. 299999 ms still reuses it, 300000 ms does not.
  const Case cases[] = {
      // The key is the contract: another slug of the same coin gets the first slug's "next".
      {"another slug of the contract", "arb-manual", 1000, false},
      {"just under five minutes", "arbitrum", 299999, false},
      {"five minutes", "arbitrum", 300000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = binance_.total();
    const auto got = view(unlocks, c.slug, now_ + c.later);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(binance_.total(), before + (c.rebuilt ? 4 : 0));
    // A reused reply keeps the "now" it was built with, not the time of the call.
    EXPECT_EQ(got->at("now"), c.rebuilt ? now_ + c.later : now_);
    EXPECT_EQ(got->at("next"), now_ + day_ms);
  }
}

TEST_F(MarketView, AFailedRequestEmptiesOnlyItsSeries) {
  binance_.fail("/futures/data/topLongShortPositionRatio");
  // The one unlock is in the past, so "next" is present as null and not left out.
  Unlocks unlocks({unlock("arbitrum", now_ - hour_ms)}, now_, {}, {});
  const auto got = view(unlocks, "arbitrum", now_);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(types::write_json(got->at("top")), "[]");
  EXPECT_EQ(got->at("next"), nullptr);
  EXPECT_EQ(got->at("crowd").as_array().size(), 2U);
  EXPECT_EQ(got->at("funding").as_array().size(), 2U);
  EXPECT_EQ(got->at("price").as_array().size(), 2U);
}

}  // namespace
}  // namespace kestrune::unlocks
