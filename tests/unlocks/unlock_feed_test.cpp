/*
 * Runs the unlock feed against fake DefiLlama and Binance replies on virtual time: it downloads
 * the calendar, keeps it in the store, collects daily opening prices and tells the page. A test
 * sets the replies, starts the task with an Unlocks object in a chosen state, then waits for
 * answers and moves the clock in turn. The object is shared with the task, so the test sees its
 * changes directly. Replies and counters are shared with the request handlers and are guarded by
 * mutex_. Some tests use the commands or the stored state instead of starting the task by hand.
 */
#include "unlocks/unlock_feed.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/defillama_emissions.hpp"
#include "feeds/feed_rig.hpp"
#include "store/store.hpp"
#include "types/json_write.hpp"
#include "unlocks/unlock_commands.hpp"
#include "unlocks/unlock_views.hpp"

namespace kestrune::unlocks {
namespace {

using namespace std::chrono_literals;
using fakes::FakeReply;

// The id carries the time in seconds and ts in milliseconds, as in downloaded events.
Event unlock_of(std::string coin, std::int64_t ts) {
  return Event{.id = fmt::format("{}:{}", coin, ts / 1000), .ts = ts, .name = coin, .coin = coin,
               .slug = "slug-" + coin, .tokens = 10, .allocs = {{"Team", "insiders", 10}}};
}

// The feed task against the fake, on virtual time: the test waits in real time for each answer and moves the
// clock only across the task's own sleeps.
class UnlockFeed : public ::testing::Test {
protected:
  UnlockFeed() {
    // The reply is read when a request arrives, so a test can change the answer between two
    // downloads without registering a new handler.
    feeds_.fake().on("/emissionsIndex", [this](const net::ServerRequest& request) {
      std::lock_guard lock(mutex_);
      ++downloads_;
      agents_.emplace_back(request.header("user-agent").value_or(""));
      return emissions_;
    });
    feeds_.fake().on("/fapi/v1/klines", [this](const net::ServerRequest& request) {
      std::lock_guard lock(mutex_);
      klines_.push_back(request.target);
      // Fills the limiter's futures-data count while the chosen request is being answered. That
      // request still gets its candle, and the task meets the pressure before its next one. The
      // count is at least 1 here, so a pressure_at_ of 0 never matches.
      if (klines_.size() == pressure_at_) {
        for (int count = 0; count < 750; ++count) {
          hub_->limiter()->note_futures_data_request();
        }
      }
      return kline_reply_;
    });
    // The candle handler uses hub_ once a test has set pressure_at_, which happens after this
    // assignment.
    hub_ = &feeds_.start();
  }
  // Stops the rig while the members used by the handlers still exist. feeds_ is declared first and
  // so is destroyed last, after the mutex, the replies and the counters.
  ~UnlockFeed() override { feeds_.rig().stop(); }

  // Keeps a reference of its own to the object handed to the task, so the test can read status,
  // calendar and marks while the task changes them.
  void start(std::shared_ptr<Unlocks> unlocks) {
    unlocks_ = std::move(unlocks);
    hub_->spawn(unlock_feed_task(*hub_, market_, unlocks_, {}));
  }
  void prices(const std::vector<std::string>& symbols) {
    market_->with_board([&](feeds::MarketBoard& board) {
      for (const auto& symbol : symbols) {
        feeds::apply_ticker(board, symbol, 1.0, 0, 1e6, feeds_.rig().now_ms());
      }
    });
    // Set after the board is filled, so that whoever sees the flag finds the prices already there.
    market_->seeded = true;
  }
  void answer_emissions(FakeReply reply) {
    std::lock_guard lock(mutex_);
    emissions_ = std::move(reply);
  }
  void answer_klines(FakeReply reply) {
    std::lock_guard lock(mutex_);
    kline_reply_ = std::move(reply);
  }
  std::size_t downloads() {
    std::lock_guard lock(mutex_);
    return downloads_;
  }
  // Returns a copy made under the lock, because a handler may append a request while the test is
  // still reading the list.
  std::vector<std::string> klines() {
    std::lock_guard lock(mutex_);
    return klines_;
  }
  std::size_t unlock_events() { return feeds_.rig().events().of("unlocks").size(); }
  bool wait(const std::function<bool()>& done) { return feeds_.rig().wait_for(done); }
  // Moves virtual time in steps of 10 ms, each once every answer on its way has landed, until done holds.
  bool advance_until(const std::function<bool()>& done, std::chrono::seconds most) {
    return feeds_.rig().run_until_answered(done, most, 10ms);
  }
  std::int64_t now() { return feeds_.rig().now_ms(); }

  feeds::testing::FeedRig feeds_;
  hub::Hub* hub_ = nullptr;
  std::shared_ptr<feeds::MarketFeed> market_ = std::make_shared<feeds::MarketFeed>(feeds::LiveRules{});
  std::shared_ptr<Unlocks> unlocks_;
  std::mutex mutex_;
  FakeReply emissions_;
  // A single candle whose second value, the open of 2.0, becomes the mark.
  FakeReply kline_reply_{.body = R"([[0,"2.0","3","1","2.5","1",0]])"};
  std::size_t downloads_ = 0;
  // The number of the candle request that sets off the pressure, counted from 1; 0 turns it off.
  std::size_t pressure_at_ = 0;
  std::vector<std::string> agents_;
  std::vector<std::string> klines_;
};

TEST_F(UnlockFeed, DownloadsAStaleCacheAndStoresTheCalendar) {
  answer_emissions(FakeReply{.body = fakes::defillama_emissions(now())});
  // An update time of 0 stands for no download yet, so the task fetches at once. The OLD event
  // must be gone afterwards: a download replaces the calendar and does not add to it.
  start(std::make_shared<Unlocks>(std::vector<Event>{unlock_of("OLD", now())}, 0, std::vector<Manual>{}, Marks{}));
  ASSERT_TRUE(wait([&] { return unlocks_->status().ok; }));
  EXPECT_EQ(downloads(), 1U);
  EXPECT_EQ(agents_.at(0), "Kestrune");
  EXPECT_EQ(unlocks_->status().note, "2 coins");
  // Waiting for the answer does not move virtual time, so the update time can be compared exactly.
  EXPECT_EQ(unlocks_->updated(), now());
  const auto cached = unlocks_->cached();
  ASSERT_EQ(cached.size(), 3U);
  EXPECT_EQ(cached[0].id, "optimism:" + std::to_string(now() / 1000 - 20 * 86400));
  EXPECT_EQ(cached[1].id, "arbitrum:" + std::to_string(now() / 1000 - 2 * 86400));
  EXPECT_EQ(cached[2].id, "arbitrum:" + std::to_string(now() / 1000 + 10 * 86400));
  // Reads the stored text back with the reader used for the cache, which shows that what was
  // written gives the same events again.
  const auto stored = read_cache_text(hub_->market_store().kv_get(std::string(cache_key)).value_or(""));
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_EQ(stored->ver, cache_version);
  EXPECT_EQ(stored->events, cached);
  EXPECT_GE(unlock_events(), 1U);
}

TEST_F(UnlockFeed, AMovedDatasetIsFollowedOnItsHost) {
  // The location has no host, so it is resolved against the one that answered.
  answer_emissions(FakeReply{.status = 301, .headers = {{"location", "/v2/emissionsIndex"}}});
  feeds_.fake().on("/v2/emissionsIndex", FakeReply{.body = fakes::defillama_emissions(now())});
  start(std::make_shared<Unlocks>(std::vector<Event>{}, 0, std::vector<Manual>{}, Marks{}));
  ASSERT_TRUE(wait([&] { return unlocks_->status().ok; })) << unlocks_->status().note;
  EXPECT_EQ(unlocks_->status().note, "2 coins");
  EXPECT_EQ(unlocks_->cached().size(), 3U);
}

TEST_F(UnlockFeed, AFreshCacheIsNotDownloadedAgain) {
  // A good answer: a failed one would be tried again every 600 s, more often the faster the build runs.
  answer_emissions(FakeReply{.body = fakes::defillama_emissions(now())});
  auto unlocks = std::make_shared<Unlocks>(std::vector<Event>{}, now() - 3600000, std::vector<Manual>{}, Marks{});
  start(unlocks);
  // The cache starts 3600 s old and is 6600 s old after this move, well below six hours, which are
  // 21600 s. The second move brings its age to 26600 s, so an hourly cycle past the limit lies
  // inside it.
  feeds_.rig().advance(3000s, 1s);
  feeds_.rig().settle();
  EXPECT_EQ(downloads(), 0U);
  // Six hours after the last download the next hourly cycle fetches again.
  feeds_.rig().advance(20000s, 10s);
  ASSERT_TRUE(wait([&] { return downloads() == 1; })) << unlocks->status().note << " " << now() - unlocks->updated();
}

TEST_F(UnlockFeed, FailedDownloadsKeepTheCalendarAndRetryIn600s) {
  struct Case {
    std::string_view name;
    FakeReply reply;
    std::int64_t updated_age;  // 0: never downloaded
    UnlockStatus want;
  };
  // The same failure reads differently by history. Without an earlier download the status is not
  // ok and the note says it is retrying; with one it stays ok and the note says that the last
  // download is shown.
  const Case cases[] = {
      {"503 first", {.status = 503, .body = "busy"}, 0,
       {false, "DefiLlama did not answer (HTTP 503 Service Unavailable), retrying"}},
      {"503 after a download", {.status = 503}, 7 * 3600000,
       {true, "refresh failed (HTTP 503 Service Unavailable), showing the last download"}},
      {"no data", {.body = R"({"items":[]})"}, 7 * 3600000,
       {true, "refresh failed (no unlock data in the reply), showing the last download"}},
      {"not an object", {.body = "[]"}, 0, {false, "DefiLlama did not answer (no unlock data in the reply), retrying"}},
      {"garbage", {.body = "<html>"}, 0, {false, "DefiLlama did not answer (the reply is not JSON: syntax error), retrying"}},
      {"moved off its host", {.status = 302, .headers = {{"location", "https://evil.example/emissionsIndex"}}}, 0,
       {false, "DefiLlama did not answer (redirect to evil.example refused), retrying"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_emissions(c.reply);
    // Seven hours is past the six-hour limit, so the task downloads at once in these cases as
    // well.
    const std::int64_t updated = c.updated_age > 0 ? now() - c.updated_age : 0;
    auto unlocks = std::make_shared<Unlocks>(std::vector<Event>{unlock_of("KEPT", now())}, updated,
                                             std::vector<Manual>{}, Marks{});
    // Nothing ends the tasks of earlier rounds. Their last answer was good, which leaves them a
    // fresh cache, so they send no further download during this test and the difference from
    // before stays exact.
    const auto before = downloads();
    hub_->spawn(unlock_feed_task(*hub_, market_, unlocks, {}));
    ASSERT_TRUE(wait([&] { return unlocks->status() == c.want; }));
    EXPECT_EQ(unlocks->cached().size(), 1U);
    EXPECT_EQ(unlocks->updated(), updated);
    // 599 s are just short of the retry. Settling first lets a request sent too early arrive, so
    // the count would show it.
    feeds_.rig().advance(599s, 1s);
    feeds_.rig().settle();
    EXPECT_EQ(downloads(), before + 1);
    // An empty data array is a good answer, unlike a reply without data: it clears the kept event
    // and reports 0 coins. The 2 s below take the time past 600 s.
    answer_emissions(FakeReply{.body = R"({"data":[]})"});
    feeds_.rig().advance(2s, 1s);
    ASSERT_TRUE(wait([&] { return unlocks->status() == UnlockStatus{true, "0 coins"}; }));
    EXPECT_TRUE(unlocks->cached().empty());
  }
}

TEST_F(UnlockFeed, OpeningPricesOnePerContractAndDayStoppingUnderPressure) {
  prices({"AUSDT", "BUSDT", "CUSDT", "DUSDT", "EUSDT"});
  const auto day = day_start(now());
  // Two unlocks of A on the same day share one mark. The six events therefore need five candle
  // requests.
  std::vector<Event> events{unlock_of("A", day + 1), unlock_of("A", day + 2)};
  for (const auto* coin : {"B", "C", "D", "E"}) {
    events.push_back(unlock_of(coin, now() - 86400000));
  }
  // A mark from 32 days ago for a contract without events. It goes when the pass stores its new
  // marks.
  Marks marks{{"ZUSDT:" + std::to_string(day - 32 * 86400000LL), 1.0}};
  // The second request fills the count, so A and B get their marks and the pass stops before the
  // third contract.
  pressure_at_ = 2;
  // The calendar counts as downloaded just now, so the task goes to the opening prices without a
  // new download.
  start(std::make_shared<Unlocks>(events, now(), std::vector<Manual>{}, marks));
  const auto started = now();
  const auto a_key = mark_key("AUSDT", day);
  const auto b_key = mark_key("BUSDT", now() - 86400000);
  ASSERT_TRUE(wait([&] { return unlocks_->marks().contains(a_key); }));
  // The task sleeps between two candle requests. The clock is moved once the mark of A is in,
  // which lets the task go on to B.
  feeds_.rig().advance(300ms, 10ms);
  ASSERT_TRUE(wait([&] { return unlocks_->marks().contains(b_key); }));
  feeds_.rig().advance(300ms, 10ms);
  ASSERT_TRUE(wait([&] { return unlock_events() == 2 && unlocks_->marks().size() == 2; }));
  feeds_.rig().settle();
  EXPECT_EQ(klines().size(), 2U) << "pressure before the third contract";
  const auto got = unlocks_->marks();
  EXPECT_EQ(got, (Marks{{a_key, 2.0}, {b_key, 2.0}}));
  EXPECT_FALSE(got.contains("ZUSDT:" + std::to_string(day - 32 * 86400000LL))) << "pruned with the new marks";
  // The candle is asked for from the start of the day, not from the time of the unlock.
  EXPECT_EQ(klines().at(0), fmt::format("/fapi/v1/klines?symbol=AUSDT&interval=1d&startTime={}&limit=1", day));
  EXPECT_EQ(read_opening_prices(hub_->market_store().kv_get(std::string(opens_key)).value_or("")), got);
  // Incomplete: passes follow every 60 s and go on once the five-minute futures-data count has run out.
  ASSERT_TRUE(advance_until([&] { return unlocks_->marks().size() == 5; }, 900s));
  EXPECT_GE(feeds_.rig().now_ms() - started, 300000) << "not before the futures-data count has run out";
  // Five requests for five contracts: later passes do not ask again for the marks of A and B.
  EXPECT_EQ(klines().size(), 5U);
}

TEST_F(UnlockFeed, NoMarkFromEmptyOrZeroOpensAndNoRequestWithoutPrices) {
  // An empty candle list is an answer without an opening price, so it leaves no mark.
  answer_klines(FakeReply{.body = "[]"});
  const auto ts = now() - 86400000;
  // Old enough to be pruned, as in the test above, so its survival shows that a pass without new
  // marks leaves the stored ones alone.
  Marks old{{"ZUSDT:" + std::to_string(day_start(now()) - 32 * 86400000LL), 1.0}};
  start(std::make_shared<Unlocks>(std::vector<Event>{unlock_of("A", ts)}, now(), std::vector<Manual>{}, old));
  feeds_.rig().advance(120s, 1s);
  feeds_.rig().settle();
  EXPECT_TRUE(klines().empty()) << "no prices, no request";
  prices({"AUSDT"});
  ASSERT_TRUE(advance_until([&] { return klines().size() == 1; }, 300s));
  // An open of 0 is not taken as a price, so this second answer leaves no mark either.
  answer_klines(FakeReply{.body = R"([[0,"0","1","1","1"]])"});
  // The pass tried every pair, so the next one comes an hour later.
  const auto first = now();
  ASSERT_TRUE(advance_until([&] { return klines().size() == 2; }, 4000s));
  EXPECT_GE(now() - first, 3600000);
  feeds_.rig().settle();
  EXPECT_EQ(unlocks_->marks(), old) << "no new mark, so nothing pruned";
}

TEST_F(UnlockFeed, LoadsTheStoredState) {
  struct Case {
    std::string_view name;
    std::string cache;
    std::int64_t updated;
    UnlockStatus status;
    std::size_t events;
  };
  const auto event = write_event(unlock_of("A", now()));
  // Version 1 keeps its events but loads with an update time of 0, so they can be shown while the
  // calendar still counts as not downloaded. The unreadable text has no events field and leaves an
  // empty calendar. The marks and the manual entry have keys of their own and load in all three
  // cases.
  const Case cases[] = {
      {"version 2", fmt::format(R"({{"ver":2,"fetched":5,"events":[{}]}})", event), 5, {true, "from the last download"}, 1},
      {"version 1", fmt::format(R"({{"ver":1,"fetched":5,"events":[{}]}})", event), 0, {false, std::string(loading_note)}, 1},
      {"unreadable", R"({"ver":2,"fetched":5})", 0, {false, std::string(loading_note)}, 0},
  };
  auto& store = hub_->market_store();
  store.kv_set(std::string(opens_key), R"({"AUSDT:0":2.5})");
  store.kv_set(std::string(manual_key), R"([{"id":"m","coin":"M","ts":1,"tokens":2}])");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.kv_set(std::string(cache_key), c.cache);
    const auto unlocks = Unlocks::load(store);
    EXPECT_EQ(unlocks->updated(), c.updated);
    EXPECT_EQ(unlocks->status(), c.status);
    EXPECT_EQ(unlocks->cached().size(), c.events);
    EXPECT_EQ(unlocks->marks(), (Marks{{"AUSDT:0", 2.5}}));
    // A manual entry appears among the merged events with "manual:" before its id, which keeps it
    // apart from downloaded ids.
    EXPECT_EQ(unlocks->merged_events().front().id, "manual:m");
  }
}

TEST_F(UnlockFeed, TheCommandsStartTheFeedOnce) {
  answer_emissions(FakeReply{.body = fakes::defillama_emissions(now())});
  // The first call answers at once with the loading state and starts the feed. The loop below
  // calls the command again and again, and the single download at the end shows that no second
  // feed was started.
  EXPECT_EQ(types::write_json(feeds_unlocks(*hub_)),
            R"({"items":[],"note":"loading DefiLlama's unlock data","ok":false,"updated":0})");
  ASSERT_TRUE(wait([&] { return feeds_unlocks(*hub_).at("ok") == true; }));
  const auto coins = feeds_unlock_coins(*hub_);
  ASSERT_EQ(coins.size(), 2U);
  EXPECT_EQ(coins[0].at("coin"), "ARB");
  EXPECT_EQ(downloads(), 1U);
}

TEST_F(UnlockFeed, NewDocumentEntriesTellThePage) {
  Unlocks unlocks({}, 0, {}, {});
  // Entries from documents are merged under the prefix "docs:", and setting them sends the event
  // without a feed task running.
  unlocks.set_doc_events(*hub_, {DocUnlock{.entry = {.id = "d", .coin = "DOC", .ts = now(), .tokens = 1}}});
  EXPECT_EQ(unlock_events(), 1U);
  EXPECT_EQ(unlocks.merged_events().at(0).id, "docs:d");
}

TEST_F(UnlockFeed, OneUnlocksEventAboutAMinuteAfterStartWithoutPrices) {
  // No prices are set here, so the notice is sent by the passing of time: nothing after 59 s, one
  // event by 61 s and no repeat in the 120 s after that.
  hub_->spawn(notify_when_prices_ready(*hub_, market_, {}));
  feeds_.rig().advance(59s, 100ms);
  EXPECT_EQ(unlock_events(), 0U);
  feeds_.rig().advance(2s, 100ms);
  EXPECT_EQ(unlock_events(), 1U);
  feeds_.rig().advance(120s, 1s);
  EXPECT_EQ(unlock_events(), 1U);
}

}  // namespace
}  // namespace kestrune::unlocks
