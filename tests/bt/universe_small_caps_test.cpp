// The small caps: the Binance perpetuals outside the majors, the coins only Bitunix lists, their order, and the
// day's cache, also when Bitunix cannot be had.
#include "bt/universe/small_caps.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/universe/bitunix_pairs.hpp"
#include "bt/universe_rig.hpp"

namespace kestrune::bt::universe_small_caps_test {
namespace {

using testing::bitunix_pairs_answer;
using testing::exchange_info;
using testing::perp_element;

// Checks how Binance's perpetuals and the pairs listed on Bitunix alone become one list of small
// caps. The first tests give the pair filter and the launch time reader handmade JSON, with pair
// writing a single trading pair whose launch time is left out when the text is empty. The loader
// tests store a majors list and script both exchanges before calling load, then compare coins,
// request counts, standard error and the stored entry. The perpetuals are required and come first;
// Bitunix may fail, and the day then consists of Binance's part.
std::string pair(std::string_view symbol, std::string_view base, std::string_view launch = R"("1718000000000")",
                 std::string_view quote = "USDT", std::string_view status = "OPEN") {
  return fmt::format(R"({{"symbol":"{}","base":"{}","quote":"{}","symbolStatus":"{}"{}}})", symbol, base, quote,
                     status, launch.empty() ? "" : fmt::format(R"(,"launchTime":{})", launch));
}

// Wraps a status and body as one step of the Bitunix fake's script.
fakes::BitunixStep bitunix_answer(int status, std::string body) { return {.reply = {.status = status, .body = std::move(body)}}; }

struct PairCase {
  std::string_view name;
  std::string pair;
  std::optional<Coin> want;
};

TEST(BitunixOnlyCoins, KeepsOpenUsdtPairsBinanceDoesNotList) {
  // The comparison is by whole symbol: 1000PEPEUSDT in this set does not hold back PEPEUSDT.
  const std::unordered_set<std::string> binance = {"BTCUSDT", "1000PEPEUSDT"};
  // A wrong quote, status, base or symbol drops the pair, while a missing or empty launch time
  // merely gives 0. The USDC and cancel-only rows are otherwise well formed, so a single field
  // decides them.
  const std::vector<PairCase> cases = {
      {"a Bitunix-only coin", pair("XYZUSDT", "XYZ"), Coin{"XYZ", "XYZUSDT", "bitunix", 1718000000000}},
      {"Binance lists it", pair("BTCUSDT", "BTC"), std::nullopt},
      // Another symbol for the same coin is another market.
      {"no prefix where Binance has one", pair("PEPEUSDT", "PEPE"), Coin{"PEPE", "PEPEUSDT", "bitunix", 1718000000000}},
      {"quoted in USDC", pair("XYZUSDC", "XYZ", R"("1")", "USDC"), std::nullopt},
      {"cancel only", pair("XYZUSDT", "XYZ", R"("1")", "USDT", "CANCEL_ONLY"), std::nullopt},
      {"a stablecoin base", pair("FDUSDUSDT", "FDUSD"), std::nullopt},
      {"a symbol with a dash", pair("XYZ-USDT", "XYZ"), std::nullopt},
      {"not an object", R"("XYZUSDT")", std::nullopt},
      {"launch as an integer", pair("XYZUSDT", "XYZ", "1718000000001"), Coin{"XYZ", "XYZUSDT", "bitunix", 1718000000001}},
      {"launch as an empty text", pair("XYZUSDT", "XYZ", R"("")"), Coin{"XYZ", "XYZUSDT", "bitunix", 0}},
      {"launch missing", pair("XYZUSDT", "XYZ", ""), Coin{"XYZ", "XYZUSDT", "bitunix", 0}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The pair is alone in its answer, so a skipped one must give an empty list and not an error.
    const auto coins = bitunix_only_coins(boost::json::parse(bitunix_pairs_answer("[" + row.pair + "]")), binance);
    ASSERT_TRUE(coins) << coins.error();
    EXPECT_EQ(*coins, row.want ? std::vector<Coin>{*row.want} : std::vector<Coin>{});
  }
  // Here the list itself is absent or of the wrong type, which fails the whole answer instead of
  // skipping a pair.
  for (const auto* answer : {R"({"code":0,"data":{}})", R"({"code":0})", "[]"}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(testing::error_of(bitunix_only_coins(boost::json::parse(answer), binance)), "bad trading_pairs");
  }
}

TEST(BitunixLaunchMs, ReadsADecimalTextOrAnIntegerAndElseZero) {
  struct Case {
    std::string_view json;
    std::int64_t want;
  };
  // One sign is allowed and the rest must be digits to the end: "+5" gives 5, but "+-5", " 5" and
  // "5s" give 0. A value out of range also gives 0 and is not clamped, so 9223372036854775808
  // becomes 0 while INT64_MIN, which still fits, is read in full.
  const Case cases[] = {
      {R"("1718000000000")", 1718000000000}, {R"("+5")", 5}, {R"("-5")", -5}, {R"("+")", 0}, {R"("-")", 0},
      {R"("+-5")", 0}, {R"("--5")", 0}, {R"(" 5")", 0}, {R"("5s")", 0}, {R"("9223372036854775808")", 0},
      {R"("-9223372036854775808")", INT64_MIN}, {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0},
      {"17.5", 0}, {"null", 0}, {"true", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.json);
    const auto value = boost::json::parse(row.json);
    EXPECT_EQ(bitunix_launch_ms(&value), row.want);
  }
  // A null pointer stands for an absent value and reads as 0, like a JSON null.
  EXPECT_EQ(bitunix_launch_ms(nullptr), 0);
}

class LoadSmallCaps : public ::testing::Test {
protected:
  LoadSmallCaps() {
    // BTC is there to be removed as a major and USDC as a stablecoin, which leaves AAVE and
    // 1000PEPE.
    rig.binance.set_exchange_info(exchange_info({perp_element("BTCUSDT", "BTC"), perp_element("AAVEUSDT", "AAVE", "3"),
                                                 perp_element("1000PEPEUSDT", "1000PEPE", "2"),
                                                 perp_element("USDCUSDT", "USDC")}));
    // The majors come from the trader's list, so no ranking is asked.
    rig.store("majors_override", R"(["btc"])");
  }
  std::expected<std::vector<Coin>, std::string> load() {
    return rig.run(load_shitcoins(rig.binance_client, rig.bitunix_client, rig.db, rig.wall()));
  }
  testing::UniverseRig rig;
};

// Ordered by ticker, with digits before letters. The ticker keeps its 1000 prefix here, whereas
// the majors show SHIB for 1000SHIBUSDT.
const std::vector<Coin> binance_part = {{"1000PEPE", "1000PEPEUSDT", "binance", 2}, {"AAVE", "AAVEUSDT", "binance", 3}};

TEST_F(LoadSmallCaps, AreThePerpetualsOutsideTheMajorsAndTheBitunixOnlyCoinsByTicker) {
  // ABUSDT has the base AAVE, so it ties with Binance's AAVE on the ticker; the expected order
  // puts the Binance entry first. BTCUSDT is left out because Binance lists it.
  rig.bitunix.script({bitunix_answer(
      200, bitunix_pairs_answer("[" + pair("XYZUSDT", "XYZ") + "," + pair("BTCUSDT", "BTC") + "," +
                                pair("ABUSDT", "AAVE", "7") + "]"))});
  const std::vector<Coin> want = {binance_part[0], binance_part[1], {"AAVE", "ABUSDT", "bitunix", 7},
                                  {"XYZ", "XYZUSDT", "bitunix", 1718000000000}};
  EXPECT_EQ(load().value(), want);
  // Taken after the first load, so the comparison at the end counts what the second one adds.
  const auto sent = rig.sent();
  // The rest of the day nothing is asked, not even the perpetuals or the majors.
  rig.store("perps_cache", R"({"date":"2025-12-31","list":"unreadable"})");
  // The perpetual entry for today was just made unreadable and would turn into an error if it were
  // read, so success shows that the finished small-cap list answered first.
  EXPECT_EQ(load().value(), want);
  EXPECT_EQ(rig.sent(), sent);
}

TEST_F(LoadSmallCaps, WithoutBitunixTheDayIsBinancesAloneAndSaysSoOnStandardError) {
  rig.bitunix.script({bitunix_answer(403, "forbidden")});
  ::testing::internal::CaptureStderr();
  const auto coins = load();
  // Fetching the text also ends the capture, which has to begin before load for the message to be
  // caught.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Bitunix pair list unavailable: Bitunix HTTP 403 Forbidden\n");
  EXPECT_EQ(coins.value(), binance_part);
  // The shortened list is stored as the day's entry like a full one, so Bitunix's coins stay out
  // until the next UTC day.
  const auto stored = rig.setting("shitcoins_cache").value();
  EXPECT_EQ(stored.at("date").as_string(), testing::universe_today);
  EXPECT_EQ(read_coins(stored.at("list")).value(), binance_part);
}

TEST_F(LoadSmallCaps, APairListWithoutDataIsNoPairList) {
  // The status is 200 and the code 0, so the request itself succeeds. The missing list is noticed
  // when the pairs are read, and it leads to the same fallback as a failed request.
  rig.bitunix.script({bitunix_answer(200, R"({"code":0,"msg":"Success","data":null})")});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(load().value(), binance_part);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Bitunix pair list unavailable: bad trading_pairs\n");
}

TEST_F(LoadSmallCaps, AFailingPerpetualListFailsBeforeBitunixIsAsked) {
  // Replaces the fixture's good answer before the first load, so there is no stored list of
  // perpetuals to fall back on.
  rig.binance.set_exchange_info(R"({"symbols":{}})");
  EXPECT_EQ(testing::error_of(load()), "bad exchangeInfo");
  EXPECT_EQ(rig.bitunix.sent(), 0u);
  // Nothing was stored, so a later call starts again from the perpetuals.
  EXPECT_EQ(rig.setting("shitcoins_cache"), std::nullopt);
}

}  // namespace
}  // namespace kestrune::bt::universe_small_caps_test
