/*
 * Checks the list of watched symbols, the state kept for each and the copy of the list in the
 * store. Adds and removes go through the registry, and the tests then compare what it publishes,
 * what it hands out and what the "watchlist" key holds. Market metadata, kept per symbol and
 * source, is covered last and needs no watched symbol.
 */
#include "hub/symbol_registry.hpp"

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::hub {
namespace {

using types::VenueId;

// Members are destroyed in reverse order, so the registry and the fixture's hold on the store go
// before the directory with the database file.
class SymbolRegistryTest : public ::testing::Test {
protected:
  kestrune::testing::TempDir dir_;
  std::shared_ptr<store::Store> store_ = store::open_store(dir_ / "tallowmere.db").value();
  SymbolRegistry registry_{store_};
};

// Each add publishes and stores the list in order; a listed symbol keeps its state and a full list refuses.
TEST_F(SymbolRegistryTest, AddsPublishAndStoreTheListUpToTheCap) {
  auto updates = registry_.subscribe();
  auto btc = registry_.add("BTCUSDT", 0.1, VenueId::bybit, 2);
  // Two checks, because add can succeed and still hold a null handle, as it does for a listed
  // symbol below.
  ASSERT_TRUE(btc && *btc);
  EXPECT_EQ(registry_.symbol("BTCUSDT"), *btc);
  EXPECT_EQ((*btc)->flow.primary(), types::source_id(VenueId::bybit, /*spot=*/false));
  // A repeated add is no error: it answers null, and the state made by the first add stays in
  // place.
  EXPECT_EQ(registry_.add("BTCUSDT", 0.1, VenueId::bybit, 2), nullptr);
  EXPECT_EQ(registry_.symbol("BTCUSDT"), *btc);
  ASSERT_TRUE(registry_.add("ETHUSDT", 0.01, VenueId::binance, 2));
  EXPECT_EQ(registry_.add("SOLUSDT", 0.01, VenueId::binance, 2).error(), "watchlist cap reached (2 symbols)");
  EXPECT_EQ(registry_.symbol("SOLUSDT"), nullptr);
  EXPECT_EQ(updates.get(), (std::vector<std::string>{"BTCUSDT", "ETHUSDT"}));
  EXPECT_EQ(store_->kv_get("watchlist"), R"(["BTCUSDT","ETHUSDT"])");
}

// Adds from many threads at once never pass the cap together, and the stored list is the published one.
TEST_F(SymbolRegistryTest, ConcurrentAddsKeepTheCap) {
  std::vector<std::thread> threads;
  std::atomic<int> refused = 0;
  for (int index = 0; index < 8; ++index) {
    threads.emplace_back([&, index] {
      // Only an error counts as refused. The names differ, so the null answer for a listed symbol
      // does not come up, and 8 adds against a cap of 5 leave 3 refusals.
      if (!registry_.add(fmt::format("C{}USDT", index), 0.1, VenueId::binance, 5)) {
        ++refused;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  const auto watched = registry_.watched();
  ASSERT_EQ(watched.size(), 5U);
  EXPECT_EQ(refused.load(), 3);
  // Thread timing decides which five get in and in what order, so the expected JSON is built from
  // the published list.
  EXPECT_EQ(store_->kv_get("watchlist"),
            fmt::format(R"(["{}"])", fmt::join(watched, R"(",")")));
  int states = 0;
  registry_.for_each_state([&](const std::string&, SymbolState&) { ++states; });
  EXPECT_EQ(states, 5);
}

// A removed symbol's handle stays usable; watched again, it is a new watch, so nothing kept from the old one
// matches it.
TEST_F(SymbolRegistryTest, RemoveDropsTheStateAndAnotherWatchIsNew) {
  auto first = registry_.add("BTCUSDT", 0.1, VenueId::binance, 30).value();
  registry_.remove("btcusdt");  // compared as given
  EXPECT_EQ(registry_.watched(), std::vector<std::string>{"BTCUSDT"});
  registry_.remove("BTCUSDT");
  EXPECT_TRUE(registry_.watched().empty());
  EXPECT_EQ(store_->kv_get("watchlist"), "[]");
  EXPECT_EQ(registry_.symbol("BTCUSDT"), nullptr);
  // The state is no longer listed, but the handle still works; raising its epoch must not make it
  // match the new watch.
  first->epoch.raise();
  auto second = registry_.add("BTCUSDT", 0.1, VenueId::binance, 30).value();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->epoch.mark().watch, first->epoch.mark().watch);
  // Overwrites the key behind the registry's back, so that the rewrite by the next remove can be
  // seen.
  store_->kv_set("watchlist", "stale");
  registry_.remove("NOTWATCHED");  // rewrites the unchanged list
  EXPECT_EQ(store_->kv_get("watchlist"), R"(["BTCUSDT"])");
}

TEST_F(SymbolRegistryTest, MetasArePerSymbolAndSource) {
  const auto binance_perp = types::source_id(VenueId::binance, false);
  const auto okx_perp = types::source_id(VenueId::okx, false);
  EXPECT_EQ(registry_.price_source("BTCUSDT"), std::nullopt);
  // With no primary noted this falls back to the candidate venue, while price_source stays empty.
  EXPECT_EQ(registry_.primary_venue_of("BTCUSDT"), types::venue_with(&types::VenueInfo::primary_candidate));
  EXPECT_FALSE(registry_.meta("BTCUSDT"));

  // One call sets the price source, the symbol's main metadata and the metadata of okx's perpetual
  // source, which is read back below.
  registry_.note_primary("BTCUSDT", VenueId::okx, {.symbol = "BTC-USDT-SWAP", .tick_size = 0.1});
  registry_.note_source_meta(binance_perp, "BTCUSDT", {.symbol = "BTCUSDT", .tick_size = 0.01});
  registry_.note_source_meta(binance_perp, "ETHUSDT", {.symbol = "ETHUSDT", .tick_size = 0.01});
  EXPECT_EQ(registry_.price_source("BTCUSDT"), VenueId::okx);
  EXPECT_EQ(registry_.primary_venue_of("BTCUSDT"), VenueId::okx);
  EXPECT_EQ(registry_.meta("BTCUSDT")->symbol, "BTC-USDT-SWAP");
  EXPECT_EQ(registry_.source_meta(okx_perp, "BTCUSDT")->tick_size, 0.1);
  EXPECT_FALSE(registry_.source_meta(okx_perp, "ETHUSDT"));
  const auto metas = registry_.source_metas("BTCUSDT");
  ASSERT_EQ(metas.size(), 2U);
  // Entries come in source id order; min and max spare the test from knowing which id is lower.
  EXPECT_EQ(metas[0].first, std::min(binance_perp, okx_perp));
  EXPECT_EQ(metas[1].first, std::max(binance_perp, okx_perp));
}

}  // namespace
}  // namespace kestrune::hub
