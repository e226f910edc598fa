// The perpetual list: which contracts of the exchange information count, its order, the day's cache and its
// fallbacks, and a typed ticker turned into its perpetual.
#include "bt/universe/perps.hpp"

#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/offline_scope.hpp"
#include "bt/universe/exchange_info_perps.hpp"
#include "bt/universe/resolve_ticker.hpp"
#include "bt/universe_rig.hpp"

namespace kestrune::bt::universe_perps_test {
namespace {

using testing::exchange_info;
using testing::perp_element;

// Checks how exchange information becomes a sorted list of perpetuals, how a typed ticker finds
// its entry there, and how load_perps keeps the list for a UTC day. The first tests call the plain
// functions on parsed JSON or a handwritten list. The loader tests run on virtual time and compare
// the returned list with the request count and the stored perps_cache entry. That entry's date
// decides the path: today's answers without a request, while an earlier one serves when the
// download fails.
constexpr std::string_view exchange_info_path = "/fapi/v1/exchangeInfo";

// Reduces the list to its symbols but keeps their order, so a comparison checks the sorting as
// well.
std::vector<std::string> symbols_of(const std::vector<Perp>& perps) {
  std::vector<std::string> out;
  for (const auto& perp : perps) {
    out.push_back(perp.symbol);
  }
  return out;
}

struct ElementCase {
  std::string_view name;
  std::string element;
  // Empty means the element is skipped while the rest of the document is still read.
  std::optional<Perp> want;
};

TEST(ExchangeInfoPerps, KeepsOnlyTradingUsdtPerpetualsAndReadsTheirListing) {
  // A wrong status, contract type, quote, base or symbol drops the contract, but a listing time
  // that cannot be used merely becomes 0. So 9223372036854775808, one past the largest signed
  // 64-bit value, gives 0, and so does a text of digits, although Bitunix launch times are
  // accepted as text. A negative integer is kept as it is. The overlong symbol is 29 letters plus
  // USDT, 33 characters.
  const std::vector<ElementCase> cases = {
      {"a trading USDT perpetual", perp_element("BTCUSDT", "BTC", "1569398400000"),
       Perp{"BTCUSDT", "BTC", 1569398400000}},
      {"the quantity prefix stays in the base", perp_element("1000PEPEUSDT", "1000PEPE"),
       Perp{"1000PEPEUSDT", "1000PEPE", 1}},
      {"status in lower case", R"({"symbol":"AUSDT","baseAsset":"A","status":"trading","contractType":"PERPETUAL","quoteAsset":"USDT"})",
       std::nullopt},
      {"settling", R"({"symbol":"AUSDT","baseAsset":"A","status":"SETTLING","contractType":"PERPETUAL","quoteAsset":"USDT"})",
       std::nullopt},
      {"a quarterly contract", R"({"symbol":"AUSDT_250328","baseAsset":"A","status":"TRADING","contractType":"CURRENT_QUARTER","quoteAsset":"USDT"})",
       std::nullopt},
      {"quoted in USDC", R"({"symbol":"AUSDC","baseAsset":"A","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDC"})",
       std::nullopt},
      {"no base", R"({"symbol":"AUSDT","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDT"})", std::nullopt},
      // Symbols go into request URLs and the cache: only capitals and digits are taken.
      {"a symbol with a slash", perp_element("A/USDT", "A"), std::nullopt},
      {"a symbol in lower case", perp_element("ausdt", "A"), std::nullopt},
      {"a symbol of 33 characters", perp_element(std::string(29, 'A') + "USDT", "A"), std::nullopt},
      {"not an object", R"(["AUSDT"])", std::nullopt},
      {"onboardDate missing", R"({"symbol":"AUSDT","baseAsset":"A","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDT"})",
       Perp{"AUSDT", "A", 0}},
      {"onboardDate null", perp_element("AUSDT", "A", "null"), Perp{"AUSDT", "A", 0}},
      {"onboardDate a fraction", perp_element("AUSDT", "A", "1.5"), Perp{"AUSDT", "A", 0}},
      {"onboardDate a text of digits", perp_element("AUSDT", "A", R"("1569398400000")"), Perp{"AUSDT", "A", 0}},
      {"onboardDate past 64 bits signed", perp_element("AUSDT", "A", "9223372036854775808"), Perp{"AUSDT", "A", 0}},
      {"onboardDate negative", perp_element("AUSDT", "A", "-5"), Perp{"AUSDT", "A", -5}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // A second, plain element shows that a skipped one costs nothing else.
    const auto body = exchange_info({std::string(row.element), perp_element("ZZUSDT", "ZZ")});
    const auto perps = perps_from_exchange_info(boost::json::parse(body));
    ASSERT_TRUE(perps) << perps.error();
    std::vector<Perp> want;
    if (row.want) {
      want.push_back(*row.want);
    }
    want.push_back({"ZZUSDT", "ZZ", 1});
    EXPECT_EQ(*perps, want);
  }
}

TEST(ExchangeInfoPerps, SortsBySymbolBytesAndRefusesADocumentWithoutASymbolArray) {
  // Digits come before capitals in byte order, which moves 1000PEPEUSDT from last to first.
  const auto sorted = perps_from_exchange_info(boost::json::parse(
      exchange_info({perp_element("ETHUSDT", "ETH"), perp_element("BTCUSDT", "BTC"), perp_element("1000PEPEUSDT", "1000PEPE")})));
  ASSERT_TRUE(sorted);
  EXPECT_EQ(symbols_of(*sorted), (std::vector<std::string>{"1000PEPEUSDT", "BTCUSDT", "ETHUSDT"}));
  // An empty array is a valid answer with no contracts, unlike the documents below, which have no
  // symbol array at all.
  EXPECT_EQ(perps_from_exchange_info(boost::json::parse(R"({"symbols":[]})")).value(), std::vector<Perp>{});
  // In turn an object where the array should be, a misspelt key, an array at the root and a text
  // at the root; they share one error.
  for (const auto* body : {R"({"symbols":{}})", R"({"symbol":[]})", "[]", R"("symbols")"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(testing::error_of(perps_from_exchange_info(boost::json::parse(body))), "bad exchangeInfo");
  }
}

TEST(ResolveTicker, TriesThePlainThenThePrefixedSymbols) {
  // USDTUSDT is in the list on purpose: a resolver that merely appended USDT to the typed text
  // would find it for "USDT", where no match is wanted.
  const std::vector<Perp> perps = {{"1000000MOGUSDT", "1000000MOG", 0}, {"1000SHIBUSDT", "1000SHIB", 0},
                                   {"BTCUSDT", "BTC", 7}, {"USDTUSDT", "USDT", 0}};
  struct Case {
    std::string_view typed;
    std::optional<std::string_view> want;
  };
  // The input is trimmed, raised to capitals and freed of one trailing USDT, then tried plain,
  // with 1000 and with 1000000 in front. So "shib" misses SHIBUSDT and finds 1000SHIBUSDT, "mog"
  // is found at the third try, and "usdtusdt" loses one USDT and gets it back.
  const Case cases[] = {
      {" btc ", "BTCUSDT"}, {"BTC", "BTCUSDT"}, {"btcusdt", "BTCUSDT"}, {"BTCUSDT", "BTCUSDT"},
      {"\u00a0btc\t", "BTCUSDT"},  // white space of any script
      {"shib", "1000SHIBUSDT"}, {"mog", "1000000MOGUSDT"},
      {"USDT", std::nullopt},  // drops to nothing: USDT, 1000USDT and 1000000USDT are tried
      {"usdtusdt", "USDTUSDT"}, {"", std::nullopt}, {"   ", std::nullopt}, {"eth", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.typed);
    const auto found = resolve_ticker(perps, row.typed);
    // This has to stop the test on a mismatch, because the lines below dereference both optionals
    // once found is set.
    ASSERT_EQ(found.has_value(), row.want.has_value());
    if (found) {
      EXPECT_EQ(found->symbol, *row.want);
    }
  }
  EXPECT_EQ(resolve_ticker({}, "btc"), std::nullopt);
}

// Nothing is scripted here, so a test sets the exchange's answer or a stored entry itself before
// calling load.
class LoadPerps : public ::testing::Test {
protected:
  std::expected<std::vector<Perp>, std::string> load() { return rig.run(load_perps(rig.binance_client, rig.db, rig.wall())); }
  testing::UniverseRig rig;
};

TEST_F(LoadPerps, DownloadsOnceAUtcDayAndAgainAfterMidnight) {
  // Given out of order, so the result also shows that the loader returns the sorted list.
  rig.binance.set_exchange_info(exchange_info({perp_element("BTCUSDT", "BTC"), perp_element("1000PEPEUSDT", "1000PEPE")}));
  EXPECT_EQ(symbols_of(load().value()), (std::vector<std::string>{"1000PEPEUSDT", "BTCUSDT"}));
  EXPECT_EQ(rig.setting("perps_cache").value().at("date").as_string(), testing::universe_today);

  // New listings wait for the next day.
  rig.binance.set_exchange_info(exchange_info({perp_element("BTCUSDT", "BTC"), perp_element("NEWUSDT", "NEW")}));
  EXPECT_EQ(symbols_of(load().value()), (std::vector<std::string>{"1000PEPEUSDT", "BTCUSDT"}));
  // The exchange already offers NEWUSDT, yet the count stays at one: the stored entry answered.
  EXPECT_EQ(rig.binance.count(exchange_info_path), 1u);

  // The rig starts at 23:00:00 UTC, so 59 minutes and 59 seconds lead to the last second of the
  // day.
  rig.advance(std::chrono::minutes(59) + std::chrono::seconds(59), std::chrono::minutes(1));
  EXPECT_EQ(symbols_of(load().value()), (std::vector<std::string>{"1000PEPEUSDT", "BTCUSDT"}));
  EXPECT_EQ(rig.binance.count(exchange_info_path), 1u) << "23:59:59 is the same day";

  // One more second is midnight. The entry is just an hour old, so it is the change of UTC date
  // that makes it stale, not its age.
  rig.advance(std::chrono::seconds(1));
  EXPECT_EQ(symbols_of(load().value()), (std::vector<std::string>{"BTCUSDT", "NEWUSDT"}));
  EXPECT_EQ(rig.binance.count(exchange_info_path), 2u);
  EXPECT_EQ(rig.setting("perps_cache").value().at("date").as_string(), "2026-01-01");
}

// Describes one failed download: offline mode or a bad body as the cause, and what perps_cache
// held beforehand.
struct FallbackCase {
  std::string_view name;
  bool offline = false;
  std::string body;  // the exchange's answer when online
  std::optional<std::string_view> stored;
  std::string want_error;  // empty: the stored list answers
};

class PerpsFallback : public LoadPerps, public ::testing::WithParamInterface<FallbackCase> {};

// The entry is stored and the fake scripted before offline mode starts, and offline mode must
// already hold when load runs.
TEST_P(PerpsFallback, AnEarlierDaysListAnswersWhenTheDownloadFails) {
  const auto& row = GetParam();
  if (row.stored) {
    rig.store("perps_cache", *row.stored);
  }
  // Set for offline rows as well, so that their count of zero means the request was refused and
  // not that no answer was ready.
  rig.binance.set_exchange_info(row.body);
  std::optional<OfflineScope> offline;
  if (row.offline) {
    offline.emplace();
  }
  const auto perps = load();
  if (!row.want_error.empty()) {
    EXPECT_EQ(testing::error_of(perps), row.want_error);
  } else {
    ASSERT_TRUE(perps) << perps.error();
    // OLDUSDT is in none of the scripted bodies, so this result can come from the stored entry
    // alone.
    EXPECT_EQ(*perps, (std::vector<Perp>{{"OLDUSDT", "OLD", 5}}));
  }
  // A document without a symbol array is fetched once and not retried; offline, the request never
  // leaves.
  EXPECT_EQ(rig.binance.count(exchange_info_path), row.offline ? 0u : 1u);
  // A fallback leaves the stored entry as it was.
  if (row.stored) {
    EXPECT_EQ(rig.setting("perps_cache").value(), boost::json::parse(*row.stored));
  }
}

// Dated one day before the rig's clock, so it is too old to answer directly but can still serve as
// the fallback.
constexpr std::string_view stale_entry = R"({"date":"2025-12-30","list":[{"symbol":"OLDUSDT","base":"OLD","onboard_ms":5}]})";
const std::string plain_info = exchange_info({perp_element("BTCUSDT", "BTC")});

// With nothing stored, the download's own error comes back. With a stored entry that cannot be
// read, the reading error replaces it: the last case reports the missing base and not "bad
// exchangeInfo".
INSTANTIATE_TEST_SUITE_P(
    Cases, PerpsFallback,
    ::testing::Values(
        FallbackCase{"offline_stale", true, plain_info, stale_entry, ""},
        // The stored list may be written as arrays of the three values.
        FallbackCase{"offline_stale_arrays", true, plain_info, R"({"date":"2025-12-30","list":[["OLDUSDT","OLD",5]]})", ""},
        FallbackCase{"offline_nothing_stored", true, plain_info, std::nullopt,
                     "offline mode: not fetching https://fapi.binance.com/fapi/v1/exchangeInfo"},
        FallbackCase{"symbols_not_an_array_stale", false, R"({"symbols":{}})", stale_entry, ""},
        FallbackCase{"symbols_not_an_array_nothing_stored", false, R"({"symbols":{}})", std::nullopt,
                     "bad exchangeInfo"},
        FallbackCase{"stale_entry_unreadable", false, R"({"symbols":{}})", R"({"date":"2025-12-30","list":[{"symbol":"A"}]})",
                     "missing field `base`"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadPerps, TodaysEntryThatDoesNotReadFailsWithoutADownload) {
  // The date is today's, so the entry is taken at once. Its absent list reads as null, and that
  // error ends the call instead of starting a download, which would have replaced the entry.
  rig.store("perps_cache", R"({"date":"2025-12-31"})");
  EXPECT_EQ(testing::error_of(load()), "invalid type: null, expected a sequence");
  EXPECT_EQ(rig.binance.count(exchange_info_path), 0u);
}

// No contracts is a successful download, so it is stored under today's date like any other list
// and does not count as a failure that needs a fallback.
TEST_F(LoadPerps, AnEmptySymbolArrayIsTheDaysEmptyList) {
  rig.binance.set_exchange_info(R"({"symbols":[]})");
  EXPECT_EQ(load().value(), std::vector<Perp>{});
  EXPECT_EQ(rig.setting("perps_cache").value(), boost::json::parse(R"({"date":"2025-12-31","list":[]})"));
}

}  // namespace
}  // namespace kestrune::bt::universe_perps_test
