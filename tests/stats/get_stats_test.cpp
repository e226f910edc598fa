// get_stats against the scripted Binance and CoinGecko fakes on a hub: the reply's shape, the 20-second reply
// cache, the CoinGecko day and id caches, the TradFi table's refresh, positioning reuse, refused symbols and
// failing sources, each judged by the reply and by the requests the fakes counted.
#include "stats/get_stats.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/net_overrides.hpp"
#include "stats/coingecko_market.hpp"
#include "stats/stats_rig.hpp"
#include "types/json_write.hpp"

namespace kestrune::stats {
namespace {

using fakes::CoinGeckoMode;
using fakes::StatsRoute;
using testing::StatsRig;

// A missing row throws, which keeps it apart from a row that is there with a null value. The
// result refers into `reply`, so the reply has to outlive it.
const boost::json::value& row(const boost::json::value& reply, std::string_view key) {
  for (const auto& entry : reply.at("rows").as_array()) {
    if (entry.at("key").as_string() == key) {
      return entry.at("value");
    }
  }
  throw std::runtime_error(fmt::format("no row {}", key));
}

// The four series are fetched together when the positioning is stale, so this sum is 0 or 4 and
// tells whether that fetch took place.
std::size_t futures_data_count(const fakes::StatsSourcesFake& fake) {
  return fake.count(StatsRoute::global_ls) + fake.count(StatsRoute::top_position_ls) +
         fake.count(StatsRoute::top_account_ls) + fake.count(StatsRoute::taker_ratio);
}

// The starting point for the tests below: nothing is stored, so every cache misses and each source
// is asked. The later tests plant an entry or change one answer and look for the difference in the
// counts.
TEST(GetStats, CryptoReplyFromEverySource) {
  StatsRig rig;
  const auto reply = rig.stats("BTCUSDT");
  std::vector<std::string> keys;
  for (const auto& member : reply.as_object()) {
    keys.emplace_back(member.key());
  }
  // Sorting pins which members the reply has and leaves their order in the object open.
  std::ranges::sort(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"baseline_error", "baseline_ok", "class", "narrative", "price", "rows",
                                            "stress", "symbol", "ts"}));
  EXPECT_EQ(reply.at("rows").as_array().size(), 25U);
  EXPECT_EQ(reply.at("baseline_ok"), true);
  EXPECT_TRUE(reply.at("baseline_error").is_null());
  EXPECT_TRUE(reply.at("class").is_null());
  EXPECT_EQ(reply.at("price"), 50000.0);
  // Exact equality works because time is moved by the rig and does not run on its own; the tests
  // on the edges of cache ages depend on that to the millisecond.
  EXPECT_EQ(reply.at("ts"), rig.rig.now_ms());
  EXPECT_EQ(row(reply, "mcap"), 1000000000.0);
  EXPECT_EQ(row(reply, "global_ls"), 1.5);
  EXPECT_EQ(row(reply, "taker"), 0.9);
  EXPECT_EQ(row(reply, "wk_med"), 4000000.0);  // the open day's 9000000 left out
  EXPECT_EQ(row(reply, "spot_vol"), 1500000.0);
  EXPECT_EQ(row(reply, "rsi"), 100.0);  // flat closes: no loss
  // Six reads sent together, the exchange information, four long/short series, one search and one markets read.
  EXPECT_EQ(rig.fake.count(StatsRoute::exchange_info), 1U);
  EXPECT_EQ(futures_data_count(rig.fake), 4U);
  EXPECT_EQ(rig.fake.binance_count(), 11U);
  EXPECT_EQ(rig.fake.queries(StatsRoute::cg_search), (std::vector<std::string>{"query=BTC"}));
  EXPECT_EQ(rig.fake.queries(StatsRoute::cg_markets), (std::vector<std::string>{"vs_currency=usd&ids=bitcoin"}));
  // The keys use the base in lower case. The id is stored as bare text, while the market data is
  // wrapped with the reply's time, from which its age is counted later.
  EXPECT_EQ(rig.kv("cgid:btc"), "bitcoin");
  const auto stored = boost::json::parse(rig.kv("cg:btc").value());
  EXPECT_EQ(stored.at("ts"), reply.at("ts"));
  EXPECT_EQ(stored.at("data").at("id"), "bitcoin");
}

TEST(GetStats, RepliesAreKeptTwentySeconds) {
  StatsRig rig;
  const auto first = rig.stats("BTCUSDT");
  const auto asked = rig.fake.total();
  // The target is an absolute time, so both steps are measured from the first reply's ts. At an
  // age of 19,999 ms the same reply comes back, old ts included, and no request goes out; at
  // 20,000 ms a new one is built.
  rig.advance_to(first.at("ts").as_int64() + 19999);
  EXPECT_EQ(rig.stats("BTCUSDT"), first);
  EXPECT_EQ(rig.fake.total(), asked);
  rig.advance_to(first.at("ts").as_int64() + 20000);
  const auto second = rig.stats("BTCUSDT");
  EXPECT_EQ(second.at("ts"), first.at("ts").as_int64() + 20000);
  // Only the six reads again: the coin, its market data, the classes and the positioning are all still fresh.
  EXPECT_EQ(rig.fake.total(), asked + 6);
}

TEST(GetStats, TradfiSymbolAsksNoCoinGecko) {
  StatsRig rig;
  // With an id already stored, a market read could go ahead without a search. That no CoinGecko
  // request is made shows that the class is decided before the id cache is used.
  rig.set_kv("cgid:us500", "bitcoin");
  const auto reply = rig.stats("US500USDT");
  EXPECT_EQ(reply.at("class"), "index");
  // 25 rows less the seven that need CoinGecko. Not asking CoinGecko is no failure for such a
  // symbol, so baseline_ok stays true.
  EXPECT_EQ(reply.at("rows").as_array().size(), 18U);
  EXPECT_EQ(reply.at("baseline_ok"), true);
  EXPECT_EQ(rig.fake.coingecko_count(), 0U);
  EXPECT_FALSE(rig.kv("cg:us500"));
  // A class learned from the exchange information.
  EXPECT_EQ(rig.stats("XAUUSDT").at("class"), "commodity");
}

TEST(GetStats, CoinNotFoundLeavesCoinGeckoRowsNull) {
  StatsRig rig;
  // The search itself succeeds, but BTC2 is not the base BTC. Without a coin there is no markets
  // read and no id is stored, and the seven rows that depend on CoinGecko stay in the reply with
  // null values.
  rig.fake.set(StatsRoute::cg_search, R"({"coins":[{"id":"bitcoin-2","symbol":"BTC2","market_cap_rank":1}]})");
  const auto reply = rig.stats("BTCUSDT");
  EXPECT_EQ(reply.at("baseline_ok"), false);
  EXPECT_EQ(reply.at("baseline_error"), boost::json::string(cg_unlisted_text));
  EXPECT_EQ(reply.at("rows").as_array().size(), 25U);
  for (const auto* key : {"mcap", "fdv", "fdv_mcap", "supply", "oi_mcap", "ath", "ath_chg"}) {
    EXPECT_TRUE(row(reply, key).is_null()) << key;
  }
  EXPECT_EQ(rig.fake.count(StatsRoute::cg_markets), 0U);
  EXPECT_FALSE(rig.kv("cgid:btc"));
}

// The lookup goes from the stored market data to the stored id and only then to a search. Each
// case plants one state of the two keys and reads from the request counts how far the lookup went.
TEST(GetStats, CoinGeckoCaches) {
  struct Case {
    std::string_view name;
    std::int64_t cg_age_ms;  // of a planted "cg:btc"; -1: none
    std::optional<std::string> cgid;
    std::string_view markets;
    std::size_t searches, markets_reads;
    bool baseline_ok;
  };
  // In the first case the data is 86,399,999 ms old and is used, so the empty markets answer is
  // never asked for. One millisecond later it has expired and the stored id leads straight to one
  // markets read. An id that is not plain stops the lookup without a search or a read.
  const Case cases[] = {
      {"day_old_less_a_ms_is_used", 86'399'999, std::nullopt, "[]", 0, 0, true},
      {"day_old_goes_by_the_stored_id", 86'400'000, "bitcoin", R"([{"market_cap":5}])", 0, 1, true},
      {"empty_markets_keep_the_id", -1, "bitcoin", "[]", 0, 1, false},
      {"stored_id_that_is_not_plain_is_not_used", -1, "bit&ids=x", "[]", 0, 0, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StatsRig rig;
    const std::int64_t now = rig.rig.now_ms();
    if (test.cg_age_ms >= 0) {
      rig.set_kv("cg:btc", fmt::format(R"({{"data":{{"market_cap":7}},"ts":{}}})", now - test.cg_age_ms));
    }
    if (test.cgid) {
      rig.set_kv("cgid:btc", *test.cgid);
    }
    rig.fake.set(StatsRoute::cg_markets, std::string(test.markets));
    const auto reply = rig.stats("BTCUSDT");
    EXPECT_EQ(rig.fake.count(StatsRoute::cg_search), test.searches);
    EXPECT_EQ(rig.fake.count(StatsRoute::cg_markets), test.markets_reads);
    EXPECT_EQ(reply.at("baseline_ok"), test.baseline_ok);
    // The id key must be just as it was planted: neither an empty markets answer nor an id that is
    // not plain removes it, and using the stored market data does not create it.
    EXPECT_EQ(rig.kv("cgid:btc"), test.cgid);
    if (test.cg_age_ms == 86'399'999) {
      EXPECT_EQ(row(reply, "mcap"), 7.0);
    }
    // Only where no market entry was planted can its absence show that an unsuccessful read stores
    // nothing.
    if (test.markets == "[]" && test.cg_age_ms < 0) {
      EXPECT_FALSE(rig.kv("cg:btc"));
    }
  }
}

TEST(GetStats, SearchIdsThatCouldCarryAQueryNeverReachAnAddress) {
  StatsRig rig;
  // The symbol matches and the rank is the best possible, so nothing but the form of the id can
  // keep this coin from being used.
  rig.fake.set(StatsRoute::cg_search, R"({"coins":[{"id":"bit&ids=x","symbol":"btc","market_cap_rank":1}]})");
  const auto reply = rig.stats("BTCUSDT");
  EXPECT_EQ(reply.at("baseline_ok"), false);
  EXPECT_EQ(rig.fake.count(StatsRoute::cg_markets), 0U);
  EXPECT_FALSE(rig.kv("cgid:btc"));
}

TEST(GetStats, BasesWithDigitsAreSearchedUnchanged) {
  StatsRig rig;
  // The plain "pepe" has the better rank, 30 against 900, yet must lose: the symbol has to equal
  // the whole base 1000PEPE, with its digits neither stripped from the search nor ignored in the
  // match.
  rig.fake.set(StatsRoute::cg_search, R"({"coins":[{"id":"pepe","symbol":"pepe","market_cap_rank":30},)"
                                      R"({"id":"1000pepe-x","symbol":"1000pepe","market_cap_rank":900}]})");
  rig.stats("1000PEPEUSDT");
  EXPECT_EQ(rig.fake.queries(StatsRoute::cg_search), (std::vector<std::string>{"query=1000PEPE"}));
  EXPECT_EQ(rig.kv("cgid:1000pepe"), "1000pepe-x");
}

// A failed read must not count as learned. XAUUSDT gets no class, while US100USDT still has one
// from the two entries the table holds without any answer. The learned time stays 0, so each of
// the two replies asks again.
TEST(GetStats, ExchangeInformationFailingIsAskedAgain) {
  StatsRig rig;
  rig.fake.fail(StatsRoute::exchange_info, 400);
  EXPECT_TRUE(rig.stats("XAUUSDT").at("class").is_null());
  EXPECT_EQ(rig.stats("US100USDT").at("class"), "index");
  EXPECT_EQ(rig.fake.count(StatsRoute::exchange_info), 2U);
  EXPECT_EQ(rig.tradfi.snapshot().size(), 2U);
  EXPECT_EQ(rig.tradfi.learned_at_ms(), 0);
  rig.fake.set(StatsRoute::exchange_info, R"({"symbols":[{"symbol":"XAGUSDT","contractType":"TRADIFI_PERPETUAL",)"
                                          R"("underlyingType":"COMMODITY","baseAsset":"XAG"}]})");
  EXPECT_EQ(rig.stats("XAGUSDT").at("class"), "commodity");
  // The third read succeeded, so this symbol is answered from the table and the count stays at 3.
  rig.stats("ETHUSDT");
  EXPECT_EQ(rig.fake.count(StatsRoute::exchange_info), 3U);
}

// The planted point has a gls of 3 and the fake's answers carry 1.5, so the value in the reply
// tells which one was used. Six minutes are 360,000 ms, and a point of exactly that age is fetched
// again. When the fetch brings no usable global ratio the old point stays in use, even at two
// hours old.
TEST(GetStats, PositioningIsReusedForSixMinutes) {
  struct Case {
    std::string_view name;
    std::int64_t age_ms;
    std::string_view global_ls;  // the fake's answer
    std::size_t fetches;         // futures-data requests
    double gls;                  // in the reply
  };
  const Case cases[] = {
      {"fresh_reused", 359'999, R"([{"longShortRatio":"1.5","timestamp":1700000000000}])", 0, 3},
      {"six_minutes_fetched", 360'000, R"([{"longShortRatio":"1.5","timestamp":"1700000000000"}])", 4, 1.5},
      // A row whose time reads in neither form is no row.
      {"timeless_row_keeps_the_old", 360'000, R"([{"longShortRatio":"1.5","timestamp":"soon"}])", 4, 3},
      {"gls_zero_keeps_the_old", 7'200'000, "[]", 4, 3},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StatsRig rig;
    rig.fake.set(StatsRoute::global_ls, std::string(test.global_ls));
    rig.rig.hub().note_positioning("BTCUSDT", {.ts = rig.rig.now_ms() - test.age_ms, .gls = 3, .tpl = 1});
    const auto reply = rig.stats("BTCUSDT");
    EXPECT_EQ(futures_data_count(rig.fake), test.fetches);
    EXPECT_EQ(row(reply, "global_ls"), test.gls);
    // The hub must agree with the reply: a fetched point is recorded there, and one without a
    // ratio does not overwrite what it had.
    EXPECT_EQ(rig.rig.hub().market_stats().latest_positioning("BTCUSDT")->gls, test.gls);
  }
}

// The last funding rate is per settlement: the label, the annual figure, the stress component and the note follow
// the symbol's interval from the funding-interval list, 8 hours when the list does not name the symbol.
TEST(GetStats, FundingFollowsTheSymbolsInterval) {
  struct Case {
    std::string_view name;
    std::string_view list;
    std::string_view label;
    std::string_view note;
    double annual;
    std::string_view stress;  // the funding note of the narrative
  };
  // A rate of 0.0005 is 0.05 percent per settlement. Every four hours makes 24 / 4 = 6 a day and
  // 0.05 × 6 × 365 = 109.5 a year; every eight hours makes 3 a day and 54.75.
  const Case cases[] = {
      {"four hours", R"([{"symbol":"BTCUSDT","fundingIntervalHours":4},{"symbol":"ETHUSDT","fundingIntervalHours":1}])",
       "Funding (4h)", "4h × 6 × 365", 109.5, "Funding +0.0500%/4h (+110% annualised): longs are crowded and paying."},
      {"not named", R"([{"symbol":"ETHUSDT","fundingIntervalHours":4}])", "Funding (8h)", "8h × 3 × 365", 54.75,
       "Funding +0.0500%/8h (+55% annualised): longs are crowded and paying."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatsRig rig;
    // Mark and index are equal, so the basis is 0 and the rate is what sets the two cases' funding
    // figures.
    rig.fake.set(StatsRoute::premium_index, R"({"markPrice":"50000","indexPrice":"50000","lastFundingRate":"0.0005"})");
    rig.fake.set(StatsRoute::funding_info, std::string(c.list));
    const auto reply = rig.stats("BTCUSDT");
    const auto& rows = reply.at("rows").as_array();
    const auto entry = [&](std::string_view key) {
      return *std::ranges::find_if(rows, [&](const auto& r) { return r.at("key").as_string() == key; });
    };
    EXPECT_EQ(entry("funding8").at("label").as_string(), c.label);
    EXPECT_DOUBLE_EQ(entry("funding_ann").at("value").as_double(), c.annual);
    EXPECT_EQ(entry("funding_ann").at("note").as_string(), c.note);
    const auto& components = reply.at("stress").at("components").as_array();
    ASSERT_FALSE(components.empty());
    EXPECT_EQ(components[0].at("name"), "Funding extremity");
    // The score is the rounded annual figure capped at 100: 109.5 rounds to 110 and becomes 100,
    // 54.75 becomes 55.
    EXPECT_EQ(components[0].at("score"), std::min(100.0, std::round(c.annual)));
    // The narrative is searched as text, so the note may stand anywhere in it.
    const auto narrative = types::write_json(reply.at("narrative"));
    EXPECT_NE(narrative.find(c.stress), std::string::npos) << narrative;
  }
}

TEST(GetStats, RefusedSymbolsAskNothing) {
  StatsRig rig;
  for (const auto* symbol : {"btcusdt", "", "BTC-USDT", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"}) {
    const auto reply = rig.command(symbol);
    ASSERT_FALSE(reply) << symbol;
    EXPECT_EQ(reply.error(), "invalid symbol");
  }
  // Checked before the valid symbol below, which does send requests. The longest symbol refused
  // above has 33 characters and the one accepted has 32, which puts the limit between them.
  EXPECT_EQ(rig.fake.total(), 0U);
  EXPECT_TRUE(rig.command("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
}

// A source that never answered is never called rate-limited or unlisted.
TEST(GetStats, TheBaselineErrorNamesTheCause) {
  StatsRig rig;
  // The change starts from a copy of the overrides in force, so that only CoinGecko's entry
  // differs and the other hosts keep theirs. Port 1 on the loopback address stands for a host that
  // does not accept connections.
  auto overrides = *net::current_net_overrides();
  overrides.connect_to.insert_or_assign("api.coingecko.com:443", "127.0.0.1:1");
  net::set_net_overrides(std::move(overrides));
  const auto reply = rig.stats("BTCUSDT");
  EXPECT_EQ(reply.at("baseline_ok"), false);
  const std::string error(reply.at("baseline_error").as_string());
  // Only the beginning is compared, since the reason in the brackets depends on how the connection
  // failed.
  EXPECT_TRUE(error.starts_with("CoinGecko unreachable (")) << error;
  EXPECT_EQ(rig.fake.count(StatsRoute::cg_search), 0U);
}

// With the Binance routes below and CoinGecko failing, the command must still succeed: the price
// is 0, the row values are null and one narrative entry remains. The two modes differ in the text
// of the baseline error.
TEST(GetStats, FailingSourcesStillAnswerAndTheReplyIsKept) {
  const std::pair<CoinGeckoMode, std::string_view> modes[] = {
      {CoinGeckoMode::rate_limited, cg_rate_limited_text},
      {CoinGeckoMode::server_error, "CoinGecko: server error 503 Service Unavailable"},
  };
  for (const auto& [mode, error] : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    StatsRig rig;
    for (const auto route : {StatsRoute::futures_ticker, StatsRoute::premium_index, StatsRoute::spot_ticker,
                             StatsRoute::hourly_klines, StatsRoute::daily_klines, StatsRoute::exchange_info,
                             StatsRoute::global_ls, StatsRoute::top_position_ls, StatsRoute::top_account_ls,
                             StatsRoute::taker_ratio}) {
      rig.fake.fail(route, 503);
    }
    rig.fake.coingecko(mode);
    const auto reply = rig.stats("BTCUSDT");
    EXPECT_EQ(reply.at("price"), 0.0);
    EXPECT_EQ(reply.at("baseline_ok"), false);
    EXPECT_EQ(reply.at("baseline_error"), boost::json::string(error));
    for (const auto& entry : reply.at("rows").as_array()) {
      EXPECT_TRUE(entry.at("value").is_null()) << entry.at("key");
    }
    EXPECT_EQ(reply.at("narrative").as_array().size(), 1U);
    EXPECT_FALSE(rig.kv("cgid:btc"));
    // At least one and not exactly one, so the test does not fix how often a failing search is
    // tried.
    EXPECT_GE(rig.fake.count(StatsRoute::cg_search), 1U);
    const auto asked = rig.fake.total();
    rig.advance_to(reply.at("ts").as_int64() + 19999);
    // A reply built from failures is kept like a good one, so sources in trouble are not asked
    // again within the 20 seconds.
    EXPECT_EQ(rig.stats("BTCUSDT"), reply);
    EXPECT_EQ(rig.fake.total(), asked);
  }
}

}  // namespace
}  // namespace kestrune::stats
