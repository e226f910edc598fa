/*
 * Drives the poller coroutines by hand on one thread with a manual clock, so hours of polling pass
 * without real waiting. A poller takes symbols, venues and the REST source from the hub and hands
 * readings back through the note functions and the store. A case sets answers and the watchlist,
 * starts pollers, moves time with run_for() and then checks recorded calls, latest values and
 * stored rows.
 */
#include "pollers/pollers.hpp"

#include <map>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "fakes/market_venue.hpp"
#include "fakes/recording_rest.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/task_executor.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::pollers {
namespace {

using namespace std::chrono_literals;
using types::VenueId;

// Keeps the latest reading per key, so a newer one overwrites the older. The mutex guards the
// watchlist and the three maps, and the getters return copies, so a caller holds no reference into
// guarded data.
class FakePollerHub final : public PollerHub {
public:
  // The iterator pair converts each MarketVenue pointer to a Venue pointer, which a plain vector
  // copy cannot do. The fixture and the hub share the same venue objects, so an answer set later
  // through the fixture reaches the pollers.
  FakePollerHub(std::vector<std::shared_ptr<fakes::MarketVenue>> venues, std::shared_ptr<store::Store> store,
                std::shared_ptr<fakes::RecordingRest> rest)
      : venues_(venues.begin(), venues.end()), store_(std::move(store)), rest_(std::move(rest)) {}

  const std::vector<std::shared_ptr<adapters::Venue>>& adapters() const override { return venues_; }
  std::vector<std::string> watched() const override {
    std::lock_guard lock(mutex_);
    return watched_;
  }
  store::Store& market_store() override { return *store_; }
  adapters::RestSource& rest() override { return *rest_; }
  void note_oi(const std::string& symbol, VenueId venue, const types::OiPoint& point) override {
    std::lock_guard lock(mutex_);
    oi_[{symbol, venue}] = point.usd;
  }
  void note_funding(const std::string& symbol, VenueId venue, const types::FundingPoint& point) override {
    std::lock_guard lock(mutex_);
    funding_[{symbol, venue}] = point.rate;
  }
  void note_positioning(const std::string& symbol, const types::PositioningPoint& point) override {
    std::lock_guard lock(mutex_);
    positioning_[symbol] = point.gls;
  }

  void watch(std::vector<std::string> symbols) {
    std::lock_guard lock(mutex_);
    watched_ = std::move(symbols);
  }
  std::map<std::pair<std::string, VenueId>, double> oi() const {
    std::lock_guard lock(mutex_);
    return oi_;
  }
  std::map<std::pair<std::string, VenueId>, double> funding() const {
    std::lock_guard lock(mutex_);
    return funding_;
  }
  std::map<std::string, double> positioning() const {
    std::lock_guard lock(mutex_);
    return positioning_;
  }

private:
  std::vector<std::shared_ptr<adapters::Venue>> venues_;
  std::shared_ptr<store::Store> store_;
  std::shared_ptr<fakes::RecordingRest> rest_;
  mutable std::mutex mutex_;
  std::vector<std::string> watched_;
  std::map<std::pair<std::string, VenueId>, double> oi_;
  std::map<std::pair<std::string, VenueId>, double> funding_;
  std::map<std::string, double> positioning_;
};

// Owns the fakes, the loop and the clock. Members are destroyed in reverse order, so dir_ comes
// first to keep the folder in place until the store inside it and the loop are gone.
class PollersTest : public ::testing::Test {
protected:
  PollersTest() {
    for (const auto venue : types::all_venues) {
      venues_.push_back(std::make_shared<fakes::MarketVenue>(venue));
    }
    // MEXC streams and polls the perpetual market only, like every fake; none serves spot here.
    hub_ = std::make_shared<FakePollerHub>(venues_, store::open_store(dir_ / "tallowmere.db").value(), rest_);
  }
  // Aborted pollers need the loop to run before they can unwind, so it gets a short span while the
  // hub and the clock still exist.
  ~PollersTest() override {
    for (const auto& poller : pollers_) {
      poller.abort();
    }
    run_for(10ms);
  }

  void start(boost::asio::awaitable<void> (*poller)(std::shared_ptr<PollerHub>)) {
    pollers_.push_back(net::spawn(net::as_task_executor(context_.get_executor()), poller(hub_)));
  }
  void start_all() {
    for (auto& poller : start_pollers(net::as_task_executor(context_.get_executor()), hub_)) {
      pollers_.push_back(std::move(poller));
    }
  }
  // Polls whatever is ready, then moves the clock one step; the last poll runs what falls due
  // exactly at the end. A span of 10 ms in 1 ms steps therefore polls 11 times. The step must be
  // above zero or the loop never ends, and a coarse step makes timers fire up to one step late.
  void run_for(net::Duration span, net::Duration step = 1ms) {
    for (net::Duration passed{}; passed < span; passed += step) {
      // A context that runs out of work is stopped, and poll() then returns at once until it is
      // restarted.
      context_.restart();
      context_.poll();
      clock_.advance(step);
    }
    context_.restart();
    context_.poll();
  }
  // Indexes by the enum's number, so all_venues must list the venues in the order of their values.
  fakes::MarketVenue& venue(VenueId id) { return *venues_[static_cast<std::size_t>(id)]; }
  std::size_t venue_calls() const {
    std::size_t calls = 0;
    for (const auto& venue : venues_) {
      calls += venue->rest_calls().size();
    }
    return calls;
  }

  kestrune::testing::TempDir dir_;
  boost::asio::io_context context_;
  net::ManualClock clock_ = net::use_manual_clock(context_);
  std::vector<std::shared_ptr<fakes::MarketVenue>> venues_;
  std::shared_ptr<fakes::RecordingRest> rest_ = std::make_shared<fakes::RecordingRest>();
  std::shared_ptr<FakePollerHub> hub_;
  std::vector<net::JoinHandle<void>> pollers_;
};

TEST_F(PollersTest, AnEmptyWatchlistSendsNoRequest) {
  start_all();
  run_for(400s, 100ms);
  EXPECT_EQ(venue_calls(), 0U);
  EXPECT_TRUE(rest_->requests().empty());
  // The watchlist is read again at every pass.
  hub_->watch({"BTCUSDT"});
  run_for(4s, 10ms);
  EXPECT_GT(venue(VenueId::binance).count_calls("oi BTCUSDT"), 0U);
}

// One venue failing changes nothing for the others; Binance's reading is kept but not stored here, the
// others' both, and a reading of 0 neither.
TEST_F(PollersTest, OpenInterestOfEveryPerpetualVenue) {
  venue(VenueId::bybit).answer_oi([](const std::string&) -> adapters::VenueResult<types::OiPoint> {
    return std::unexpected("rate limited (429)");
  });
  venue(VenueId::okx).answer_oi([](const std::string& symbol) -> adapters::VenueResult<types::OiPoint> {
    return types::OiPoint{.ts = 5, .exchange = VenueId::okx, .symbol = symbol, .usd = 0, .base = 1};
  });
  hub_->watch({"BTCUSDT"});
  start(poll_open_interest);
  // The span is 1.2 s, 150 ms for each of the eight venues, and ends long before a second pass.
  run_for(8 * 150ms, 1ms);
  for (const auto id : types::all_venues) {
    // The failing venue and the one reading 0 are counted too: each was asked once and not
    // retried.
    EXPECT_EQ(venue(id).count_calls("oi BTCUSDT"), 1U) << types::venue_name(id);
  }
  const auto latest = hub_->oi();
  EXPECT_EQ(latest.size(), 6U);  // all but bybit (failed) and okx (usd 0)
  EXPECT_TRUE(latest.contains({"BTCUSDT", VenueId::binance}));
  const auto stored = hub_->market_store().load_oi("BTCUSDT", 0);
  // The six kept readings less Binance's leave five.
  EXPECT_EQ(stored.size(), 5U);
  EXPECT_TRUE(std::ranges::none_of(stored, [](const auto& point) { return point.exchange == VenueId::binance; }));
  // The next pass comes 30 s later.
  run_for(29s, 10ms);
  // The clock stands at 30.2 s here and at 32.2 s after the next run, so the second request falls
  // between the two.
  EXPECT_EQ(venue(VenueId::binance).count_calls("oi BTCUSDT"), 1U);
  run_for(2s, 10ms);
  EXPECT_EQ(venue(VenueId::binance).count_calls("oi BTCUSDT"), 2U);
}

TEST_F(PollersTest, TheOpenInterestHistoryUrlAndItsRows) {
  // The first symbol gets a proper row and the second an error object, which shows that a bad
  // answer stores nothing and leaves the other symbol's row alone.
  rest_->answer([](const std::string& url, std::size_t) -> adapters::JsonAnswer {
    if (url.find("ETHUSDT") != std::string::npos) {
      return boost::json::object{{"code", -1}};  // not an array: nothing stored
    }
    return boost::json::parse(
        R"([{"timestamp":1700000000000,"sumOpenInterest":"12.5","sumOpenInterestValue":"500000.5"}])");
  });
  hub_->watch({"BTCUSDT", "ETHUSDT"});
  start(poll_oi_history);
  run_for(1s);
  const auto requests = rest_->requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0], (fakes::RestRequest{VenueId::binance,
                                             "https://fapi.binance.com/futures/data/"
                                             "openInterestHist?symbol=BTCUSDT&period=5m&limit=100",
                                             1}));
  const auto stored = hub_->market_store().load_oi("BTCUSDT", 0);
  ASSERT_EQ(stored.size(), 1U);
  EXPECT_EQ(stored[0].ts, 1700000000000);
  // The numbers arrive as JSON strings and are stored as doubles: sumOpenInterestValue becomes usd
  // and sumOpenInterest becomes base.
  EXPECT_EQ(stored[0].usd, 500000.5);
  EXPECT_EQ(stored[0].base, 12.5);
  EXPECT_TRUE(hub_->market_store().load_oi("ETHUSDT", 0).empty());
  // An early pass uses the REST source alone; the venue's own history call belongs to the deep
  // read.
  EXPECT_EQ(venue(VenueId::binance).count_calls("oi_history"), 0U);
}

// A symbol added while the watchlist was empty gets its recent history at the next idle look, not a whole
// pass pause later.
TEST_F(PollersTest, TheOpenInterestHistoryOfAFirstSymbolComesWithinSeconds) {
  rest_->answer([](const std::string&, std::size_t) -> adapters::JsonAnswer { return boost::json::array{}; });
  start(poll_oi_history);
  run_for(10s, 10ms);
  EXPECT_TRUE(rest_->requests().empty());
  hub_->watch({"BTCUSDT"});
  run_for(4s, 10ms);
  // Exactly one request also shows that the short idle wait ends once a symbol is there; the next
  // pass is not due within these 4 s.
  EXPECT_EQ(rest_->requests().size(), 1U);
}

// The deep history is read on pass 40, not on pass 1.
TEST_F(PollersTest, TheDeepOpenInterestHistoryEveryFortiethPass) {
  hub_->watch({"BTCUSDT"});
  start(poll_oi_history);
  // This run ends at 7020 s, while pass 40 begins at 7035.6 s. The next run ends at 7220 s, just
  // after pass 41 begins at 7216 s, so a count of 1 also shows that the deep read is not repeated
  // at once.
  run_for(39 * 180s, 100ms);  // pass 40 begins at 39 × 180.4 s
  EXPECT_EQ(venue(VenueId::binance).count_calls("oi_history"), 0U);
  run_for(200s, 100ms);
  EXPECT_EQ(venue(VenueId::binance).count_calls("oi_history"), 1U);
}

TEST_F(PollersTest, FundingOfEveryVenueIsStoredAndKept) {
  venue(VenueId::gate).answer_funding([](const std::string&) -> adapters::VenueResult<types::FundingPoint> {
    return std::unexpected("gate down");
  });
  hub_->watch({"BTCUSDT"});
  start(poll_funding);
  run_for(8 * 150ms);
  EXPECT_EQ(hub_->funding().size(), 7U);
  // Seven of eight venues are stored, Binance included, unlike its open interest.
  EXPECT_EQ(hub_->market_store().load_funding("BTCUSDT", 0).size(), 7U);
}

TEST_F(PollersTest, PositioningWithoutAPositiveRatioIsDropped) {
  venue(VenueId::binance).answer_positioning(
      [](const std::string& symbol) -> adapters::VenueResult<std::optional<types::PositioningPoint>> {
        if (symbol == "ZEROUSDT") {
          return types::PositioningPoint{.ts = 1, .gls = 0};
        }
        if (symbol == "NONEUSDT") {
          return std::nullopt;
        }
        return types::PositioningPoint{.ts = 1, .gls = 1.5};
      });
  // The good symbol stands last, so the two dropped readings must not end the pass early.
  hub_->watch({"ZEROUSDT", "NONEUSDT", "BTCUSDT"});
  start(poll_positioning);
  run_for(1s);
  EXPECT_EQ(hub_->positioning(), (std::map<std::string, double>{{"BTCUSDT", 1.5}}));
  // Only Binance is asked.
  EXPECT_EQ(venue(VenueId::bybit).count_calls("positioning"), 0U);
}

// Once per symbol and process, even after it left the watchlist and came back.
TEST_F(PollersTest, HistoryIsSeededOncePerSymbol) {
  hub_->watch({"BTCUSDT"});
  start(poll_history_seed);
  run_for(6s, 10ms);
  // The symbol is present, absent and present again for 6 s each, so a seed record cleared along
  // with the watchlist would show up as a second call.
  hub_->watch({});
  run_for(6s, 10ms);
  hub_->watch({"BTCUSDT"});
  run_for(6s, 10ms);
  for (const auto id : types::all_venues) {
    // The call text includes the arguments, so the limit of 200 is checked along with the count.
    EXPECT_EQ(venue(id).count_calls("funding_history BTCUSDT 200"), 1U) << types::venue_name(id);
    EXPECT_EQ(venue(id).count_calls("oi_history BTCUSDT"), 1U) << types::venue_name(id);
  }
}

TEST_F(PollersTest, BinanceLiveOpenInterestIntoTheLatestMapOnly) {
  // Set before the start, so the first look at 0 s already finds the symbol.
  hub_->watch({"BTCUSDT"});
  start(poll_binance_live_oi);
  run_for(11s, 10ms);
  EXPECT_EQ(venue(VenueId::binance).count_calls("oi BTCUSDT"), 3U);  // at 0, 5 and 10 s
  // Three readings share one key, symbol and venue, so the map holds a single entry.
  EXPECT_EQ(hub_->oi().size(), 1U);
  EXPECT_TRUE(hub_->market_store().load_oi("BTCUSDT", 0).empty());
}

}  // namespace
}  // namespace kestrune::pollers
