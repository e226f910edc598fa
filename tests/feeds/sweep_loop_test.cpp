/*
 * Runs whole sweep cycles against a fake exchange and checks which requests go out, how they are
 * spaced and which alerts reach the clients and the store. The fixture fills the board and records
 * each request with its virtual time, and a test then sets the rules and runs a cycle by number.
 * The number matters because the ratio is read in even cycles only. A last test covers the pruning
 * of old feed rows by the alert loop.
 */
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "feeds/feed_rig.hpp"
#include "feeds/live_alerts.hpp"
#include "feeds/oi_sweep.hpp"
#include "store/store.hpp"
#include "support/log_capture.hpp"

namespace kestrune::feeds {
namespace {

using namespace std::chrono_literals;

using fakes::FakeReply;
using testing::FeedRig;

constexpr auto oi_path = "/futures/data/openInterestHist";
constexpr auto ls_path = "/futures/data/globalLongShortAccountRatio";

class SweepTest : public ::testing::Test {
protected:
  SweepTest() {
    // Builds a handler that notes the request and then gives the same fixed answer each time. The
    // lock pairs with the one in asked(), as the server may call the handler while a test reads
    // the list.
    const auto record = [this](std::string body) {
      return [this, body](const net::ServerRequest& request) {
        std::lock_guard lock(mutex_);
        asked_.emplace_back(request.path, request.target, feeds_.rig().now_ms());
        return FakeReply{.body = body};
      };
    };
    // From 100 to 110 is +10 percent, over the default limit of 5, so each symbol read raises an
    // alert. The ratio of 1.2 is calm. The timestamps mix numbers and strings, and both must be
    // accepted.
    feeds_.fake().on(oi_path, record(R"([{"timestamp":1,"sumOpenInterestValue":"100"},{"timestamp":"2","sumOpenInterestValue":"110"}])"));
    feeds_.fake().on(ls_path, record(R"([{"timestamp":"2","longShortRatio":"1.2"}])"));
    hub_ = &feeds_.start();
    feed_->with_board([&](MarketBoard& board) {
      // DUSDC has the largest volume but is not a USDT symbol, so it must never be asked for.
      for (const auto& [symbol, volume] : std::initializer_list<std::pair<std::string, double>>{
               {"AUSDT", 9e6}, {"BUSDT", 8e6}, {"CUSDT", 7e6}, {"DUSDC", 9e9}}) {
        apply_ticker(board, symbol, 10, 0, volume, feeds_.rig().now_ms());
      }
    });
  }

  void cycle(std::uint64_t number, LiveRules rules) {
    feed_->set_rules(rules);
    feeds_.rig().run_answered(sweep_cycle(*hub_, *feed_, number, SweepTiming{}));
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [path, target, at] : asked_) {
      out.push_back(target);
    }
    return out;
  }

  FeedRig feeds_;
  hub::Hub* hub_ = nullptr;
  std::shared_ptr<MarketFeed> feed_ = std::make_shared<MarketFeed>(LiveRules{});
  std::mutex mutex_;
  std::vector<std::tuple<std::string, std::string, std::int64_t>> asked_;
};

TEST_F(SweepTest, ReadsTheTopSymbolsPacedAndRaisesOiAlerts) {
  LiveRules rules;
  rules.sweep_top = 2;
  cycle(0, rules);
  EXPECT_EQ(asked(), (std::vector<std::string>{
                         "/futures/data/openInterestHist?symbol=AUSDT&period=5m&limit=2",
                         "/futures/data/globalLongShortAccountRatio?symbol=AUSDT&period=5m&limit=1",
                         "/futures/data/openInterestHist?symbol=BUSDT&period=5m&limit=2",
                         "/futures/data/globalLongShortAccountRatio?symbol=BUSDT&period=5m&limit=1"}));
  {
    std::lock_guard lock(mutex_);
    // Entry 1 is the last request for AUSDT and entry 2 the first for BUSDT, so this measures the
    // gap between symbols, in virtual time.
    EXPECT_GE(std::get<2>(asked_[2]) - std::get<2>(asked_[1]), 250) << "a symbol every 250 ms";
  }
  const auto events = feeds_.rig().events().of("feed");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("ev").at("kind"), "oi");
  // The extra value is the latest open interest, 110, not the change in percent.
  EXPECT_EQ(events[0].at("ev").at("extra").as_double(), 110);
  EXPECT_EQ(hub_->market_store().recent_feed("live", 0, 10).size(), 2u);
  // Calm ratios are remembered too, since a later extreme fires only after a calm reading.
  EXPECT_EQ(feed_->with_board([](MarketBoard& board) { return board.ls_seen.size(); }), 2u);

  asked_.clear();
  cycle(1, rules);
  EXPECT_EQ(asked().size(), 2u) << "odd cycles read open interest only";
  // The same +10 percent is read again, but the default cooldown of ten minutes has not run out.
  EXPECT_EQ(feeds_.rig().events().of("feed").size(), 2u) << "still cooling down";
}

TEST_F(SweepTest, SwitchedOffOrOutOfBudgetSendsNothing) {
  LiveRules off;
  off.sweep_top = 0;
  cycle(0, off);
  LiveRules nothing_on;
  // These three values turn off both checks, so there is nothing to ask for even though sweep_top
  // still allows symbols.
  nothing_on.oi_5m_pct = 0;
  nothing_on.ls_high = 0;
  nothing_on.ls_low = -1;
  cycle(0, nothing_on);
  LiveRules ls_only = nothing_on;
  ls_only.ls_high = 3.5;
  // With just the ratio check on, an odd cycle has nothing to read.
  cycle(1, ls_only);
  EXPECT_TRUE(asked().empty());
  cycle(2, ls_only);
  // One ratio request for each of the three USDT symbols.
  EXPECT_EQ(asked().size(), 3u) << "the even cycles read the ratio";

  asked_.clear();
  kestrune::testing::LogCapture log;
  // Uses up the shared budget for futures data requests, so the cycle has to give up before its
  // first request and say so once in the log.
  for (int request = 0; request < 401; ++request) {
    hub_->limiter()->note_futures_data_request();
  }
  cycle(0, LiveRules{});
  EXPECT_TRUE(asked().empty());
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "info kbw_lib::feeds::market overview feed: OI sweep paused (rate budget in use)"),
            1);
}

TEST(LiveAlertLoop, PrunesRowsOlderThanThirtyDaysAtTheFirstTick) {
  FeedRig feeds;
  auto& hub = feeds.start();
  const auto now = feeds.rig().now_ms();
  hub.market_store().insert_feed(now - feed_retention_ms - 1, "news", "", "{\"old\":1}");
  // A minute inside the limit, because the loop runs for up to 5 s of virtual time below and a row
  // right at the edge could expire meanwhile. The other row is already 1 ms too old.
  hub.market_store().insert_feed(now - feed_retention_ms + 60000, "news", "", "{\"kept\":1}");
  hub.spawn(run_live_alerts(hub, std::make_shared<MarketFeed>(LiveRules{})));
  ASSERT_TRUE(feeds.rig().run_until([&] { return hub.market_store().recent_feed("news", 0, 10).size() == 1; }, 5s, 10ms));
  EXPECT_EQ(hub.market_store().recent_feed("news", 0, 10), std::vector<std::string>{"{\"kept\":1}"});
}

}  // namespace
}  // namespace kestrune::feeds
