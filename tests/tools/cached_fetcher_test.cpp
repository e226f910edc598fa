#include "tools/cached_fetcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include <boost/json/parse.hpp>

#include "net/runtime/task.hpp"
#include "net/runtime/watch.hpp"
#include "support/run_co.hpp"
#include "support/yield_until.hpp"

namespace kestrune::tools {
namespace {

using testing::run_co;
using testing::yield_until;

// 2026-12-19 12:00:00 UTC.
constexpr std::int64_t noon_ms = 1'797'681'600'000;
constexpr const char* daily_url = "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&interval=1d&limit=8";
constexpr const char* hourly_url = "https://fapi.binance.com/fapi/v1/klines?symbol=BTCUSDT&interval=1h&limit=8";

// Answers each URL with its document (a failure naming a URL it does not know), holding every fetch while the gate
// is shut, and counts the fetches it took.
class StandInSource final : public FetchSource {
public:
  boost::asio::awaitable<Fetched> get(std::string url) override {
    calls_.fetch_add(1);
    auto gate = open_.subscribe();
    while (!gate.get()) {
      co_await gate.changed();
    }
    std::lock_guard lock(mutex_);
    const auto found = answers_.find(url);
    if (found == answers_.end()) {
      co_return std::unexpected("no answer for " + url);
    }
    co_return found->second;
  }
  boost::asio::awaitable<std::optional<std::string>> pressure() override { co_return "futures_data"; }

  void answer(const std::string& url, const char* json) {
    std::lock_guard lock(mutex_);
    answers_[url] = boost::json::parse(json);
  }
  void shut() { open_.send(false); }
  void open() { open_.send(true); }
  int calls() const { return calls_.load(); }

private:
  std::mutex mutex_;
  std::map<std::string, boost::json::value> answers_;
  net::WatchSender<bool> open_{true};
  std::atomic<int> calls_{0};
};

class CachedFetcherTest : public ::testing::Test {
protected:
  CachedFetcherTest() {
    source->answer(daily_url, "[[1,2,3]]");
    source->answer(hourly_url, "[[4,5,6]]");
  }

  std::optional<boost::json::value> get(std::string url) { return run_co(fetcher->get(std::move(url))); }

  types::ManualClock clock{noon_ms};
  std::shared_ptr<StandInSource> source = std::make_shared<StandInSource>();
  std::shared_ptr<CachedFetcher> fetcher = CachedFetcher::create(source, clock);
};

TEST_F(CachedFetcherTest, KeepsAnswersUntilTheirExpiryAndNoLonger) {
  ASSERT_EQ(get(daily_url), boost::json::parse("[[1,2,3]]"));
  EXPECT_EQ(get(daily_url), boost::json::parse("[[1,2,3]]"));
  EXPECT_EQ(source->calls(), 1);
  // Fetched at noon, kept until 5 s past midnight at most 6 h on: at 18:00 exactly the entry is a miss.
  clock.set(noon_ms + 21'600'000 - 1);
  EXPECT_TRUE(get(daily_url));
  EXPECT_EQ(source->calls(), 1);
  clock.set(noon_ms + 21'600'000);
  EXPECT_TRUE(get(daily_url));
  EXPECT_EQ(source->calls(), 2);
  // An answer that is not kept is fetched every time.
  get(hourly_url);
  get(hourly_url);
  EXPECT_EQ(source->calls(), 4);
}

TEST_F(CachedFetcherTest, AFailedFetchIsNeverKeptAndSaysWhy) {
  const std::string unknown = "https://fapi.binance.com/fapi/v1/exchangeInfo";
  EXPECT_FALSE(get(unknown));
  const auto failed = run_co(fetcher->fetch(unknown));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no answer for " + unknown);
  EXPECT_EQ(source->calls(), 2);
  EXPECT_EQ(fetcher->store().size(), 0u);
  EXPECT_EQ(fetcher->store().in_flight(), 0u);
}

// Two lookups of one URL started together: one request, one answer for both, one fetch counted.
TEST_F(CachedFetcherTest, LookupsInProgressShareOneFetch) {
  for (const auto* url : {daily_url, hourly_url}) {  // merged whether or not the answer is kept
    SCOPED_TRACE(url);
    source = std::make_shared<StandInSource>();
    source->answer(daily_url, "[[1,2,3]]");
    source->answer(hourly_url, "[[4,5,6]]");
    fetcher = CachedFetcher::create(source, clock);
    source->shut();
    auto counters = std::make_shared<RequestCounts>();
    const auto answers = run_co([](std::shared_ptr<CachedFetcher> fetcher, std::shared_ptr<StandInSource> source,
                                   RequestCounters counters, std::string url)
                                    -> boost::asio::awaitable<std::vector<std::optional<boost::json::value>>> {
      const auto executor = co_await boost::asio::this_coro::executor;
      auto first = net::spawn(executor, count_requests(counters, fetcher->get(url)));
      co_await yield_until([&] { return source->calls() == 1; });
      auto second = net::spawn(executor, count_requests(counters, fetcher->get(url)));
      co_await yield_until([&] { return fetcher->store().waiting(url) == 1; });
      source->open();
      std::vector<std::optional<boost::json::value>> got;
      got.push_back((co_await first.join()).value());
      got.push_back((co_await second.join()).value());
      co_return got;
    }(fetcher, source, counters, url));
    EXPECT_EQ(source->calls(), 1);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(counters->lookups.load(), 2u);
    EXPECT_EQ(counters->fetches.load(), 1u);
    EXPECT_EQ(fetcher->store().in_flight(), 0u);
  }
}

// The filler's job is cancelled while it waits for its answer: the waiting lookup takes the fetch over.
TEST_F(CachedFetcherTest, AStoppedFillerHandsTheFetchToAWaiter) {
  source->shut();
  auto counters = std::make_shared<RequestCounts>();
  const auto answer = run_co([](std::shared_ptr<CachedFetcher> fetcher, std::shared_ptr<StandInSource> source,
                                RequestCounters counters) -> boost::asio::awaitable<std::optional<boost::json::value>> {
    const auto executor = co_await boost::asio::this_coro::executor;
    auto filler = net::spawn(executor, fetcher->get(daily_url));
    co_await yield_until([&] { return source->calls() == 1; });
    auto waiter = net::spawn(executor, count_requests(counters, fetcher->get(daily_url)));
    co_await yield_until([&] { return fetcher->store().waiting(daily_url) == 1; });
    filler.abort();
    co_await yield_until([&] { return source->calls() == 2; });
    source->open();
    EXPECT_FALSE((co_await filler.join()).has_value());
    co_return (co_await waiter.join()).value();
  }(fetcher, source, counters));
  EXPECT_EQ(answer, boost::json::parse("[[1,2,3]]"));
  EXPECT_EQ(counters->fetches.load(), 1u);
  EXPECT_EQ(fetcher->store().size(), 1u);
  EXPECT_EQ(get(daily_url), answer);
  EXPECT_EQ(source->calls(), 2);
}

// Every lookup of the URL was stopped: the empty cell is left, and the next lookup fills it.
TEST_F(CachedFetcherTest, TheNextLookupFillsACellEveryoneLeft) {
  source->shut();
  run_co([](std::shared_ptr<CachedFetcher> fetcher, std::shared_ptr<StandInSource> source) -> boost::asio::awaitable<void> {
    auto filler = net::spawn(co_await boost::asio::this_coro::executor, fetcher->get(hourly_url));
    co_await yield_until([&] { return source->calls() == 1; });
    filler.abort();
    EXPECT_FALSE((co_await filler.join()).has_value());
  }(fetcher, source));
  EXPECT_EQ(fetcher->store().in_flight(), 1u);
  source->open();
  EXPECT_EQ(get(hourly_url), boost::json::parse("[[4,5,6]]"));
  EXPECT_EQ(fetcher->store().in_flight(), 0u);
}

TEST_F(CachedFetcherTest, CountsOnlyInsideACountingScope) {
  auto counters = std::make_shared<RequestCounts>();
  run_co(count_requests(counters, fetcher->get(daily_url)));
  run_co(count_requests(counters, fetcher->get(daily_url)));
  run_co(fetcher->get(daily_url));
  EXPECT_EQ(counters->lookups.load(), 2u);
  EXPECT_EQ(counters->fetches.load(), 1u);
  EXPECT_EQ(run_co(fetcher->pressure()), "futures_data");
}

TEST(ResponseCache, AFullStoreKeepsNothingNewUntilEntriesExpire) {
  ResponseCache cache;
  const boost::json::value value = boost::json::parse("{\"a\":1}");
  for (std::size_t index = 0; index < ResponseCache::max_entries; ++index) {
    cache.store("u" + std::to_string(index), 0, index < 10 ? 100 : 1000, value);
  }
  ASSERT_EQ(cache.size(), ResponseCache::max_entries);
  cache.store("new", 50, 1000, value);  // nothing has expired at 50
  EXPECT_FALSE(cache.lookup("new", 50));
  EXPECT_EQ(cache.lookup("u0", 50), value);  // lookups still work
  EXPECT_EQ(cache.lookup("u0", 99), value);
  EXPECT_FALSE(cache.lookup("u0", 100));  // a lookup at the expiry is a miss
  cache.store("u20", 50, 2000, value);    // replacing an entry of a full store is refused too
  EXPECT_FALSE(cache.lookup("u20", 1500));
  cache.store("new", 100, 1000, value);  // the ten that expired at 100 go, and the new one fits
  EXPECT_EQ(cache.size(), ResponseCache::max_entries - 9);
  EXPECT_EQ(cache.lookup("new", 100), value);
}

}  // namespace
}  // namespace kestrune::tools
