/*
 * Checks the state behind the document unlocks: reading it from the store, deriving entries from
 * schedules, saving, reporting progress and building the status for the page. Most tests put a
 * state into a DocsHub's store or an UnlockDocs and compare what comes out. Entries of a coin with
 * a schedule are worked out again on loading, so what was stored for them does not count.
 */
#include "unlock_docs/unlock_docs.hpp"

#include <gtest/gtest.h>

#include "store/store.hpp"
#include "unlock_docs/docs_commands.hpp"
#include "unlock_docs/docs_hub.hpp"
#include "unlock_docs/work_folder.hpp"

namespace kestrune::unlock_docs {
namespace {

using testing::DocsHub;

constexpr std::int64_t day = 86'400'000;

TEST(LoadDocsState, StoredTexts) {
  // The array form gives its two numbers by position, last_find before last_read. A text that
  // cannot be read, which includes one with a repeated key, yields an empty state and is kept word
  // for word under unreadable_docs_key.
  const struct {
    std::string_view name;
    std::string_view text;
    DocsState state;
    bool copied_aside;
  } cases[] = {
      {"coins only", R"({"coins":{}})", {}, false},
      {"two numbers", "[5,6]", {.last_find = 5, .last_read = 6}, false},
      {"last_find twice", R"({"last_find":1,"last_find":2})", {}, true},
      {"plain text", "not json", {}, true},
  };
  for (const auto& c : cases) {
    // A new hub for each row, so that a copy set aside by one row cannot show up in the next.
    DocsHub hub;
    hub.market_store().kv_set(std::string(docs_key), std::string(c.text));
    EXPECT_EQ(load_docs_state(hub.market_store(), 0), c.state) << c.name;
    const auto aside = hub.market_store().kv_get(std::string(unreadable_docs_key));
    EXPECT_EQ(aside.has_value(), c.copied_aside) << c.name;
    if (c.copied_aside) {
      EXPECT_EQ(*aside, c.text) << c.name;
    }
  }
  DocsHub hub;
  EXPECT_EQ(load_docs_state(hub.market_store(), 0), DocsState{});
}

TEST(LoadDocsState, DerivesTheEntriesOfScheduledCoinsAgain) {
  DocsHub hub;
  // An entry that no schedule could produce. A has a schedule and must lose it; B has none, so its
  // stored entry is all there is and stays.
  const unlocks::Manual stale{.id = "stale", .ts = 5};
  DocsState stored{.coins = {{"A", {.coin = "A", .schedule = Schedule{.groups = {{.tokens = 10, .at_tge_pct = 100}}},
                                    .tge = "2025-03-02", .unlocks = {stale}}},
                             {"B", {.coin = "B", .unlocks = {stale}}}}};
  hub.market_store().kv_set(std::string(docs_key), write_docs_state(stored));
  const auto loaded = load_docs_state(hub.market_store(), hub.clock().now_ms());
  ASSERT_EQ(loaded.coins.at("A").unlocks.size(), 1u);
  // The launch date, 2025-03-02, is one day after the time the hub's clock starts at.
  EXPECT_EQ(loaded.coins.at("A").unlocks[0].ts, hub.clock().now_ms() + day);
  EXPECT_EQ(loaded.coins.at("B").unlocks, std::vector<unlocks::Manual>{stale});
}

TEST(StoredDocUnlocks, TheApprovedCoinsEntriesForTheCalendarsStart) {
  DocsHub hub;
  const Schedule schedule{.groups = {{.tokens = 10, .at_tge_pct = 100}}};
  // Neither coin has stored entries, so A's 10 tokens must come from its schedule. B differs by
  // its verdict and is left out.
  DocsState stored{.coins = {{"A", {.coin = "A", .price = 2, .schedule = schedule, .tge = "2025-03-02", .status = "ok"}},
                             {"B", {.coin = "B", .schedule = schedule, .tge = "2025-03-02", .status = "no"}}}};
  hub.market_store().kv_set(std::string(docs_key), write_docs_state(stored));
  const auto entries = stored_doc_unlocks(hub);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].entry.coin, "A");
  EXPECT_EQ(entries[0].entry.tokens, 10);
  EXPECT_EQ(entries[0].price, 2);
}

TEST(UnlockDocs, SavesWhatItHolds) {
  DocsHub hub;
  UnlockDocs docs({.last_find = 7, .coins = {{"A", {.coin = "A"}}}}, hub.folder());
  docs.save(hub);
  EXPECT_EQ(read_docs_state_text(*hub.market_store().kv_get(std::string(docs_key))),
            (DocsState{.last_find = 7, .coins = {{"A", {.coin = "A"}}}}));
}

TEST(UnlockDocs, EachProgressReportEmitsAnEmptyEvent) {
  DocsHub hub;
  UnlockDocs docs({}, hub.folder());
  docs.set_progress(hub, {.phase = "find", .done = 1, .total = 4, .coin = "A"});
  // The second report replaces the first entirely. The events carry no data, so a listener has to
  // fetch the status to learn what changed.
  docs.set_progress(hub, {.phase = "find", .done = 2, .total = 4, .coin = "B", .note = "n"});
  const auto events = hub.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "unlock_docs");
    EXPECT_EQ(payload, boost::json::object{});
  }
  const auto status = docs.status({}, 0);
  EXPECT_EQ(status.at("progress"),
            (boost::json::object{
                {"phase", "find"}, {"done", 2}, {"total", 4}, {"coin", "B"}, {"note", "n"}, {"failed", false}}));
}

TEST(UnlockDocsStatus, EmptyState) {
  DocsHub hub;
  // The folder does not exist; the inbox then counts 0 instead of failing.
  UnlockDocs docs({}, hub.folder() / "missing");
  EXPECT_EQ(docs.status({}, 0),
            (boost::json::object{{"running", false},
                                 {"progress",
                                  {{"phase", ""}, {"done", 0}, {"total", 0}, {"coin", ""}, {"note", ""}, {"failed", false}}},
                                 {"last_find", 0},
                                 {"last_read", 0},
                                 {"inbox", 0},
                                 {"folder", (hub.folder() / "missing").string()},
                                 {"coins", boost::json::array{}}}));
}

TEST(UnlockDocsStatus, InboxCountsOnlyMarkdownBundles) {
  DocsHub hub;
  // Only A.md counts: the others are a PDF, a name with no stem before .md, and an extension in
  // capitals.
  for (const auto* name : {"A.md", "A.pdf", ".md", "B.MD"}) {
    kestrune::testing::write_text(hub.folder() / "inbox" / name, "x");
  }
  EXPECT_EQ(inbox_count(hub.folder() / "inbox"), 1);
}

TEST(CoinStatusRow, UpcomingEntries) {
  const std::int64_t now = 1'000 * day;
  DocCoin coin{.coin = "ABC", .price = 2, .circ = 0, .hash = 0, .read_hash = 5};
  // 24 entries a day apart. Those from -3 to 0 are not upcoming, as the one at exactly now counts
  // as past; of the 20 left, 12 are listed.
  for (int index = -3; index <= 20; ++index) {
    coin.unlocks.push_back(
        {.ts = now + index * day, .tokens = 10, .allocs = {{"Team", "insiders", 10}}});
  }
  const unlocks::PriceIndex no_prices(unlocks::PriceMap{});
  const auto row = coin_status_row(coin, now, no_prices);
  EXPECT_EQ(row.size(), 23u);
  EXPECT_EQ(row.at("upcoming").as_array().size(), 12u);
  EXPECT_EQ(row.at("n_upcoming"), 20);
  EXPECT_EQ(row.at("n_unlocks"), 24);
  // The read hash of 5 differs from the hash of 0, but a hash of 0 means that no bundle waits.
  EXPECT_EQ(row.at("waiting"), false);
  EXPECT_EQ(row.at("symbol"), "");
  const auto& first = row.at("upcoming").at(0);
  EXPECT_EQ(first.at("ts"), now + day);
  // Without a market price the coin's own price of 2 applies to the 10 tokens.
  EXPECT_EQ(first.at("usd"), 20.0);
  // A circulating supply of 0 gives no percentage rather than a division by zero.
  EXPECT_TRUE(first.at("pct_circ").is_null());
  EXPECT_EQ(first.at("allocs"), (boost::json::array{{{"to", "Team"}, {"cat", "insiders"}, {"tokens", 10.0}}}));

  coin.circ = 1000;
  coin.hash = 4;
  // The contract is for 1000 coins, so 3000 becomes 3 per coin and 10 tokens are worth 30. Of a
  // supply of 1000 they are 1%.
  const unlocks::PriceIndex prices(unlocks::PriceMap{{"1000ABCUSDT", 3000.0}});
  const auto priced = coin_status_row(coin, now, prices);
  EXPECT_EQ(priced.at("symbol"), "1000ABCUSDT");
  EXPECT_EQ(priced.at("price"), 3.0);
  EXPECT_EQ(priced.at("upcoming").at(0).at("usd"), 30.0);
  EXPECT_EQ(priced.at("upcoming").at(0).at("pct_circ"), 1.0);
  EXPECT_EQ(priced.at("waiting"), true);
}

// The cell works in the folder of the data folder it was installed with, not in one the process shares.
TEST(WorkFolder, TheInstalledCellWorksInItsDataFoldersWorkFolder) {
  DocsHub hub;
  install_unlock_docs(hub.feeds(), "/data/one");
  // The cell comes back under a general type; the cast holds because install_unlock_docs
  // registered an UnlockDocs for this cell.
  const auto docs = std::static_pointer_cast<UnlockDocs>(hub.feeds().cell(hub, feeds::FeedCell::unlock_docs, nullptr));
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->folder(), std::filesystem::path("/data/one/unlock-docs"));
  EXPECT_EQ(docs->status({}, 0).at("folder"), "/data/one/unlock-docs");
}

}  // namespace
}  // namespace kestrune::unlock_docs
