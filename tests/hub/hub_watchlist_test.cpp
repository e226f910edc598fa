/*
 * Tests how symbols enter and leave the hub's watchlist: by an add that asks the venues, by a
 * removal, and by the restore that runs when the hub starts. Venue answers and stored rows that a
 * test needs from the outset are put in place before rig.start(), and the rig then moves time and
 * tasks forward. Results are read from the hub's memory and from the "watchlist" row, a JSON list
 * that should name the same symbols in the same order.
 */
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "store/store.hpp"
#include "support/log_capture.hpp"

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;
using types::VenueId;

// Answers any lookup with an error, which makes a venue count as not listing the symbol. The
// unnamed flag is ignored.
adapters::VenueResult<types::SymbolMeta> unlisted(bool, const std::string& symbol) {
  return std::unexpected("unknown " + symbol);
}

// GoogleTest builds a new fixture for each test, so each one has its own rig. The hub is not
// started here, which leaves a test free to change venues or fill the store first.
class WatchlistTest : public ::testing::Test {
protected:
  // Runs the add to its end before returning, so a test can check its effects on the next line.
  // The tests start the rig before calling it.
  std::expected<types::SymbolMeta, std::string> add(const std::string& text) {
    return rig.run(rig.hub().add_symbol(text));
  }
  // Folds both outcomes into one text. A success reads "added ETHUSDT", so an add that wrongly
  // succeeds fails the comparison and shows which symbol got in.
  std::string error_of(const std::string& text) {
    auto added = add(text);
    return added ? "added " + added->symbol : added.error();
  }

  HubRig rig;
};

TEST_F(WatchlistTest, AddsTheUpperCasedSymbolAndStoresTheList) {
  rig.start();
  auto added = add("btcusdt");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->symbol, "BTCUSDT");
  EXPECT_EQ(rig.hub().watched(), std::vector<std::string>{"BTCUSDT"});
  EXPECT_EQ(rig.hub().store()->kv_get("watchlist"), R"(["BTCUSDT"])");
  auto state = rig.hub().symbols().symbol("BTCUSDT");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->flow.tick(), 0.5);
  // Source 0 is the perp market of binance, the first venue asked.
  EXPECT_EQ(state->flow.primary(), types::SourceId{0});
  EXPECT_EQ(rig.hub().symbols().symbol("btcusdt"), nullptr);  // lookups are exact
}

TEST_F(WatchlistTest, RefusesInvalidNames) {
  rig.start();
  // In turn: a character outside letters and digits, an empty name, a name of 33 characters, and a
  // letter outside ASCII.
  for (const auto* text : {"BTC-USDT", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", "b\u00fcsdt"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(error_of(text), "invalid symbol");
  }
  // The name is checked before the lookup, so a bad one costs no venue request.
  EXPECT_TRUE(rig.venue(VenueId::binance).rest_calls().empty());
}

TEST_F(WatchlistTest, AnAlreadyWatchedSymbolAnswersItsMetaAtOnce) {
  rig.start();
  ASSERT_TRUE(add("ETHUSDT"));
  // Counted after the first add; an equal count later shows that the second add was answered from
  // what the hub already held. The lower-case spelling must find the same entry.
  const auto asked = rig.venue(VenueId::binance).count_calls("meta perp ETHUSDT");
  EXPECT_EQ(error_of("ethusdt"), "added ETHUSDT");
  EXPECT_EQ(rig.venue(VenueId::binance).count_calls("meta perp ETHUSDT"), asked);
}

TEST_F(WatchlistTest, TheFirstVenueThatListsTheSymbolIsItsPrimary) {
  // With binance refusing, the lookup moves on to bybit, the next candidate.
  rig.venue(VenueId::binance).answer_meta(unlisted);
  rig.start();
  ASSERT_TRUE(add("XYZUSDT"));
  EXPECT_EQ(rig.hub().symbols().primary_venue_of("XYZUSDT"), VenueId::bybit);
  EXPECT_TRUE(rig.hub().symbols().source_meta(types::source_id(VenueId::bybit, false), "XYZUSDT"));
  EXPECT_EQ(rig.hub().symbols().symbol("XYZUSDT")->flow.primary(), types::source_id(VenueId::bybit, false));
  // Venues are asked with the hub symbol; they map it to their own names.
  EXPECT_EQ(rig.venue(VenueId::bybit).rest_calls().front(), "meta perp XYZUSDT");
}

TEST_F(WatchlistTest, ASymbolNoVenueListsIsRefused) {
  for (const auto venue : {VenueId::binance, VenueId::bybit, VenueId::okx}) {
    rig.venue(venue).answer_meta(unlisted);
  }
  rig.start();
  EXPECT_EQ(error_of("NOPEUSDT"), "NOPEUSDT: not found on binance/bybit/okx perps");
  EXPECT_TRUE(rig.hub().watched().empty());
  EXPECT_EQ(rig.hub().symbols().symbol("NOPEUSDT"), nullptr);
  // Only the three candidate venues were asked.
  EXPECT_TRUE(rig.venue(VenueId::bitget).rest_calls().empty());
}

TEST_F(WatchlistTest, TheCapHolds) {
  rig.start();
  // 30 is the default cap. S0USDT to S29USDT fill it exactly, and the 31st name is refused.
  for (int index = 0; index < 30; ++index) {
    ASSERT_TRUE(add(fmt::format("S{}USDT", index)));
  }
  EXPECT_EQ(error_of("ONEMOREUSDT"), "watchlist cap reached (30 symbols)");
  EXPECT_EQ(rig.hub().watched().size(), 30U);
}

// Adds that wait on the venue at the same time cannot pass the cap together.
TEST_F(WatchlistTest, ConcurrentAddsCannotExceedTheCap) {
  // The delay keeps all six adds waiting on the venue together. A cap checked only before that
  // wait would let each of them through, as the list is still empty then.
  rig.venue(VenueId::binance).delay_meta(5ms);
  auto& hub = rig.start();
  ASSERT_TRUE(hub.settings().set({0, 3, 3}));
  std::vector<net::JoinHandle<std::expected<types::SymbolMeta, std::string>>> adds;
  for (int index = 0; index < 6; ++index) {
    adds.push_back(net::spawn(rig.executor(), hub.add_symbol(fmt::format("C{}USDT", index))));
  }
  ASSERT_TRUE(rig.run_until([&] { return std::ranges::all_of(adds, [](const auto& add) { return add.is_finished(); }); }));
  const auto watched = hub.watched();
  ASSERT_EQ(watched.size(), 3U);
  // Which three adds win is not fixed, so the expected row is built from the watched list itself.
  EXPECT_EQ(hub.store()->kv_get("watchlist"),
            fmt::format(R"(["{}","{}","{}"])", watched[0], watched[1], watched[2]));
  std::size_t refused = 0;
  for (const auto& add : adds) {
    auto result = rig.run(add.join());
    // The outer result belongs to the join and the inner one to the add. Six adds against a cap of
    // 3 must leave three refusals, each with the cap's text; another error would not be counted.
    refused += !*result && result->error() == "watchlist cap reached (3 symbols)";
  }
  EXPECT_EQ(refused, 3U);
}

TEST_F(WatchlistTest, RemoveDropsTheSymbolAndRewritesTheList) {
  auto& hub = rig.start();
  ASSERT_TRUE(add("BTCUSDT"));
  ASSERT_TRUE(add("ETHUSDT"));
  // Gives the symbol a tape entry, so that the empty tape after the removal proves something was
  // dropped.
  hub.ingest_trade(testing::trade("BTCUSDT", rig.now_ms(), 7), /*live=*/true);
  hub.remove_symbol("btcusdt");  // compared as given: nothing removed
  EXPECT_EQ(hub.watched(), (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));

  hub.remove_symbol("BTCUSDT");
  EXPECT_EQ(hub.watched(), std::vector<std::string>{"ETHUSDT"});
  EXPECT_EQ(hub.store()->kv_get("watchlist"), R"(["ETHUSDT"])");
  EXPECT_EQ(hub.symbols().symbol("BTCUSDT"), nullptr);
  EXPECT_TRUE(hub.tape("BTCUSDT").empty());
  EXPECT_FALSE(hub.live_start("BTCUSDT"));
  for (const auto& line : hub.streams().snapshot()) {
    EXPECT_NE(line.symbol, "BTCUSDT");
  }

  // Planted so that a rewrite can be seen: had the call skipped writing, "stale" would still be
  // there.
  hub.store()->kv_set("watchlist", "stale");
  hub.remove_symbol("NOTWATCHED");  // still rewrites the unchanged list
  EXPECT_EQ(hub.store()->kv_get("watchlist"), R"(["ETHUSDT"])");
}

TEST_F(WatchlistTest, RestoreAddsTheStoredSymbolsAndLogsFailures) {
  {
    // The inner scope lets go of this store before the hub starts on the same database.
    auto store = store::open_store(rig.dir() / "tallowmere.db").value();
    store->kv_set("watchlist", R"(["BTCUSDT","bad-name","ETHUSDT"])");
  }
  kestrune::testing::LogCapture log;
  rig.start();
  ASSERT_TRUE(rig.run_until([&] { return rig.hub().watched().size() == 2; }, 2s));
  EXPECT_EQ(rig.hub().watched(), (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
  // One symbol every 300 ms, the failed one included.
  EXPECT_GE(rig.now_ms() - testing::start_ms, 600);
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "warning kbw_lib::hub restore bad-name: invalid symbol"), lines.end())
      << fmt::format("{}", fmt::join(lines, "\n"));
  // The failed symbol is left out of the stored list from now on.
  EXPECT_EQ(rig.hub().store()->kv_get("watchlist"), R"(["BTCUSDT","ETHUSDT"])");
}

// A stored list longer than the cap restores up to the cap and says once what it left out, instead of trying
// each name past it 300 ms apart.
TEST_F(WatchlistTest, RestoreStopsAtTheCapAndSaysWhatItLeftOut) {
  {
    // The cap is stored along with the list because it must be in force when the restore begins;
    // under the default of 30 all four symbols would be added.
    auto store = store::open_store(rig.dir() / "tallowmere.db").value();
    ASSERT_TRUE(store->kv_set("settings", R"({"session_off_ms":0,"retention_days":3,"max_symbols":2})"));
    ASSERT_TRUE(store->kv_set("watchlist", R"(["BTCUSDT","ETHUSDT","SOLUSDT","XRPUSDT"])"));
  }
  kestrune::testing::LogCapture log;
  rig.start();
  ASSERT_TRUE(rig.run_until([&] { return rig.hub().watched().size() == 2; }, 2s));
  // Time enough for the two names left over, which at 300 ms each would need 600 ms. A restore
  // that kept trying them would log its extra refusals here.
  rig.advance(2s, 10ms);
  EXPECT_EQ(rig.hub().watched(), (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
  const auto lines = log.lines();
  EXPECT_NE(std::ranges::find(lines, "warning kbw_lib::hub restore: 2 stored symbols left out from SOLUSDT on: "
                                     "watchlist cap reached (2 symbols)"),
            lines.end())
      << fmt::format("{}", fmt::join(lines, "\n"));
  // Matches the summary line as well as a refusal of a single name, so a count of one rules out
  // further refusals beside the summary.
  const auto capped = [](const std::string& line) { return line.ends_with("watchlist cap reached (2 symbols)"); };
  EXPECT_EQ(std::ranges::count_if(lines, capped), 1);
}

// A stored row that does not read is said once in the log, and the program goes on with its defaults.
TEST_F(WatchlistTest, UnreadableStoredRowsAreSaidAndDefaultsUsed) {
  {
    // The two rows fail differently: the settings are not JSON, while the list is valid JSON with
    // a number among its names. That one element discards the whole list, BTCUSDT included.
    auto store = store::open_store(rig.dir() / "tallowmere.db").value();
    ASSERT_TRUE(store->kv_set("settings", "{not json"));
    ASSERT_TRUE(store->kv_set("watchlist", R"(["BTCUSDT",7])"));
  }
  kestrune::testing::LogCapture log;
  rig.start();
  // Several restore steps long, so a BTCUSDT wrongly taken from the broken list would have been
  // added by now.
  rig.advance(1s, 10ms);
  EXPECT_EQ(rig.hub().settings().get(), types::Settings{});
  EXPECT_TRUE(rig.hub().watched().empty());
  const auto lines = log.lines();
  const std::string unreadable_list =
      "warning kbw_lib::hub stored watchlist unreadable: not a JSON list of symbol names; defaults used (none)";
  EXPECT_EQ(std::ranges::count(lines, unreadable_list), 1) << fmt::format("{}", fmt::join(lines, "\n"));
  // Only the start and the end of the line are compared, which leaves the reason given between
  // them open.
  EXPECT_EQ(std::ranges::count_if(lines, [](const auto& line) {
              return line.starts_with("warning kbw_lib::hub stored settings unreadable: ") &&
                     line.ends_with("; defaults used");
            }),
            1);
}

}  // namespace
}  // namespace kestrune::hub
