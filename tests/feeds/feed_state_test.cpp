/*
 * Checks how the hub's feed commands start the feeds, read stored rows, change the alert rules and
 * publish alerts. Each test runs a hub of its own with its own store against the rig's fake
 * server, so a feed's first start can be seen again in every test. The market feed starts on the
 * first command that needs it, and the tests count that start by its log line. A LogCapture
 * therefore has to exist before that first command, and rules that a test wants loaded must be
 * stored before it.
 */
#include "feeds/feed_state.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "feeds/feed_commands.hpp"
#include "feeds/feed_rig.hpp"
#include "feeds/live_alerts.hpp"
#include "store/connection.hpp"
#include "store/store.hpp"
#include "support/log_capture.hpp"
#include "types/json_write.hpp"

namespace kestrune::feeds {
namespace {

using namespace std::chrono_literals;

using testing::FeedRig;

// Compares whole lines, so level, logger and text must all match. The cast is there because
// std::count returns a signed number, while the tests compare with unsigned ones.
std::size_t count_lines(const std::vector<std::string>& lines, std::string_view line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

constexpr auto started_line = "info kbw_lib::feeds overview feed: started";

// Sixteen threads ask for the board of a hub whose feed has not started. All of them must get the
// same empty board, and the log and the server's request counts must show a single start.
TEST(FeedState, ConcurrentFirstCallsStartTheMarketFeedOnce) {
  FeedRig feeds;
  feeds.fake().on_ws("/market/stream", fakes::WsScript{});
  auto& hub = feeds.start();
  kestrune::testing::LogCapture log;
  std::vector<std::thread> callers;
  std::mutex mutex;
  std::vector<std::string> boards;
  for (int caller = 0; caller < 16; ++caller) {
    callers.emplace_back([&] {
      auto board = feeds_board(hub);
      // The lock is taken after feeds_board has returned and guards just the shared vector. Taken
      // before the call, it would let the callers in one at a time and there would be no race left
      // to test.
      std::lock_guard lock(mutex);
      boards.push_back(types::write_json(board.as_object().at("rows")) + types::write_json(board.at("connected")));
    });
  }
  for (auto& caller : callers) {
    caller.join();
  }
  EXPECT_EQ(boards, std::vector<std::string>(16, "[]false")) << "nothing has arrived yet";
  // The seed and the connection take real network time; the clock stays.
  ASSERT_TRUE(feeds.rig().wait_for([&] { return feeds.count("/market/stream") == 1; }, 20s));
  // Seeing one connection does not rule out a second still on its way. Settling first gives a
  // doubled start the time to show up in the counts below.
  feeds.rig().settle();
  EXPECT_EQ(feeds.count("/market/stream"), 1u);
  EXPECT_EQ(feeds.count("/fapi/v1/ticker/24hr"), 1u);
  EXPECT_EQ(count_lines(log.lines(), started_line), 1u);
  EXPECT_EQ(hub.feeds().live(hub), hub.feeds().live(hub));
}

TEST(FeedState, HistoryStartsTheFeedThatOwnsTheKind) {
  FeedRig feeds;
  auto& hub = feeds.start();
  std::vector<std::string> started;
  for (const auto& [cell, name] : {std::pair{FeedCell::news, "news"}, std::pair{FeedCell::onchain, "onchain"},
                                   std::pair{FeedCell::flush, "flush"}}) {
    // Replaces the starts of three feeds with ones that note their name. The name is copied into
    // the lambda, because the lambda runs long after the loop variable is gone; `started` is held
    // by reference and outlives the calls below.
    hub.feeds().set_start(cell, [&, name = std::string(name)](FeedHub&, const std::shared_ptr<MarketFeed>& market) {
      EXPECT_NE(market, nullptr) << "the market feed runs first";
      started.push_back(name);
      return std::make_shared<int>(1);
    });
  }
  kestrune::testing::LogCapture log;
  struct Step {
    std::string kind;
    std::optional<std::string> symbol;
    std::vector<std::string> started;
  };
  // The steps share one hub, so each expected list holds all the starts up to that step and not
  // just its own. A symbol keeps the news feed from starting but not the on-chain feed, as the
  // fifth step shows.
  const Step steps[] = {
      {"news", "BTCUSDT", {}},                         // a symbol's news starts nothing
      {"x' OR 1=1 --", std::nullopt, {}},              // no feed owns it
      {"news", std::nullopt, {"news"}},
      {"news", std::nullopt, {"news"}},                // once
      {"onchain", "BTCUSDT", {"news", "onchain"}},
      {"onchain", std::nullopt, {"news", "onchain"}},
      {"flush", "", {"news", "onchain", "flush"}},     // "" is no symbol
  };
  for (const auto& step : steps) {
    EXPECT_TRUE(feeds_history(hub, step.kind, {}, {}, step.symbol, {}).empty());
    EXPECT_EQ(started, step.started) << step.kind;
  }
  EXPECT_EQ(count_lines(log.lines(), started_line), 1u) << "the news road started the market feed";
}

TEST(FeedState, HistoryLimitsSinceSymbolsAndTheContractFilter) {
  FeedRig feeds;
  auto& hub = feeds.start();
  auto& store = hub.market_store();
  // The rows have times 1000 to 2199 and n from 0 to 1199. That is more than the largest answer of
  // 1000, so the cap can be seen, and the newest row is n = 1199.
  for (int row = 0; row < 1200; ++row) {
    store.insert_feed(1000 + row, "live", "AUSDT", fmt::format(R"({{"n":{}}})", row));
  }
  store.insert_feed(5000, "live", "BUSDT", "not json");
  store.insert_feed(4999, "live", "BUSDT", R"({"n":"b"})");
  const auto sizes = [&](std::optional<std::int64_t> limit) {
    return feeds_history(hub, "live", {}, limit, "AUSDT", {}).size();
  };
  // Without a limit 200 rows come back. A given limit is held between 1 and 1000, so 0 and -5 both
  // read one row and 5000 reads 1000.
  EXPECT_EQ(sizes(std::nullopt), 200u);
  EXPECT_EQ(sizes(0), 1u);
  EXPECT_EQ(sizes(-5), 1u);
  EXPECT_EQ(sizes(5000), 1000u);
  EXPECT_EQ(boost::json::serialize(feeds_history(hub, "live", {}, 1, "AUSDT", {})), R"([{"n":1199}])");
  EXPECT_EQ(boost::json::serialize(feeds_history(hub, "live", {}, 5, "BUSDT", {})), R"([{"n":"b"}])")
      << "the unparsable newer row is left out";
  EXPECT_EQ(feeds_history(hub, "live", 2195, {}, {}, {}).size(), 6u) << "since is inclusive: 2195..2199, 4999";
  EXPECT_EQ(feeds_history(hub, "live", 2195, {}, "", true).size(), 6u) << "no symbol: since applies, the filter not";
  // The limit counts rows read, before parsing. 0 becomes 1, the newest row of all is the one at
  // 5000 that is not JSON, and dropping it leaves nothing.
  EXPECT_EQ(feeds_history(hub, "live", {}, 0, {}, {}).size(), 0u) << "the one row read does not parse";

  store.insert_feed(1, "onchain", "PEPE", R"({"kind":"contract","severity":"high","id":1})");
  store.insert_feed(2, "onchain", "PEPE", R"({"kind":"contract","severity":"medium","id":2})");
  store.insert_feed(3, "onchain", "PEPE", R"({"kind":"deposit","severity":"medium","id":3})");
  store.insert_feed(4, "onchain", "PEPEX", R"({"kind":"deposit","id":4})");
  const auto ids = [&](std::optional<bool> hide) {
    std::vector<std::int64_t> out;
    // These rows have times 1 to 4, so a since of 99 would hide them all if it applied. With
    // hiding on, just row 2 goes, a contract of medium severity; row 1 stays for being high and
    // row 3 for being a deposit. PEPEX shows that a symbol must match whole.
    for (const auto& row : feeds_history(hub, "onchain", 99, {}, "PEPE", hide)) {
      out.push_back(row.at("id").as_int64());
    }
    return out;
  };
  EXPECT_EQ(ids(true), (std::vector<std::int64_t>{3, 1}));
  EXPECT_EQ(ids(false), (std::vector<std::int64_t>{3, 2, 1})) << "with a symbol since does not apply";
  EXPECT_EQ(ids(std::nullopt), (std::vector<std::int64_t>{3, 2, 1}));
}

TEST(FeedState, RulesAreStoredBeforeTheStartThatLoadsThem) {
  FeedRig feeds;
  auto& hub = feeds.start();
  kestrune::testing::LogCapture log;
  const auto set = feeds_rules_set(hub, boost::json::parse(R"({"vol_min_usd":250000,"other":1})"));
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(count_lines(log.lines(), started_line), 1u);
  EXPECT_EQ(set->vol_min_usd, 250000.0);
  EXPECT_EQ(feeds_rules_get(hub), *set);
  EXPECT_EQ(hub.market_store().kv_get("feeds_live"), set->to_json());

  for (const auto* refused : {R"({"vol_mult":"5"})", R"({"include_tradfi":1})", R"({"sweep_top":2.5})",
                              R"({"sweep_top":-1})", "[1,2,3,4,5,6,7,8,9,10,false,12,13]"}) {
    EXPECT_FALSE(feeds_rules_set(hub, boost::json::parse(refused)).has_value()) << refused;
    EXPECT_EQ(feeds_rules_get(hub), *set) << refused;
    EXPECT_EQ(hub.market_store().kv_get("feeds_live"), set->to_json()) << refused;
  }
  // An empty array is accepted and gives the defaults. The 250000 set above is gone afterwards, so
  // a set replaces the rules as a whole and does not merge them into the old ones.
  ASSERT_TRUE(feeds_rules_set(hub, boost::json::parse("[]")).has_value());
  EXPECT_EQ(hub.market_store().kv_get("feeds_live"), LiveRules{}.to_json());
}

// Rules the store did not take are not put in force: the answer is the store's text.
TEST(FeedState, RulesTheStoreRefusesAnswerItsTextAndKeepTheOld) {
  FeedRig feeds;
  auto& hub = feeds.start();
  const auto old = feeds_rules_set(hub, boost::json::parse(R"({"vol_min_usd":250000})"));
  ASSERT_TRUE(old.has_value()) << old.error();
  // The writes are blocked after the first set, so there are stored rules that the refused set has
  // to leave alone, both in the store and in force.
  hub::testing::refuse_key_value_writes(feeds.rig().dir().path());
  const auto refused = feeds_rules_set(hub, boost::json::parse(R"({"vol_min_usd":900000})"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "market store: cannot write \"feeds_live\": database or disk is full");
  EXPECT_EQ(feeds_rules_get(hub), *old);
  EXPECT_EQ(hub.market_store().kv_get("feeds_live"), old->to_json());
}

TEST(FeedState, StoredRulesLoadAndUnreadableOnesGiveTheDefaultsUntouched) {
  for (const std::string stored : {R"([1,2])", "{not json", R"({"sweep_top":"x"})"}) {
    FeedRig feeds;
    auto& hub = feeds.start();
    hub.market_store().kv_set("feeds_live", stored);
    LiveRules want;
    // An array is read by position: 1 and 2 fill the first two rules and the others keep their
    // defaults. The other two texts cannot be read and give the defaults throughout.
    if (stored == "[1,2]") {
      want.price_1m_pct = 1;
      want.price_5m_pct = 2;
    }
    EXPECT_EQ(feeds_rules_get(hub), want) << stored;
    EXPECT_EQ(hub.market_store().kv_get("feeds_live"), stored);
  }
}

TEST(FeedState, AlertsReachThePageEvenWhenTheirRowIsNotStored) {
  FeedRig feeds;
  auto& hub = feeds.start();
  const MarketAlert first{.ts = 10, .symbol = "AUSDT", .kind = "price", .window = "1m", .value = 4, .price = 1};
  publish_market_alerts(hub, {first});
  {
    // The store's own connections may hold the write lock for a moment (the background index build).
    SQLite::Database side(hub.market_store().path().string(), SQLite::OPEN_READWRITE,
                          static_cast<int>(store::busy_timeout.count()));
    // Dropping the table from a second connection makes the next insert fail. The block closes
    // that connection before the second alert is published.
    side.exec("DROP TABLE feed");
  }
  auto second = first;
  second.ts = 11;
  publish_market_alerts(hub, {second});
  const auto events = feeds.rig().events().of("feed");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(types::write_json(events[1]),
            R"({"ev":{"extra":0.0,"kind":"price","price":1.0,"symbol":"AUSDT","ts":11,"value":4.0,"window":"1m"},"kind":"live"})");
  EXPECT_TRUE(hub.market_store().recent_feed("live", 0, 10).empty());
}

}  // namespace
}  // namespace kestrune::feeds
