#include "tools/analysis_job.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "fakes/coin_sources_fake.hpp"
#include "support/run_co.hpp"
#include "tools/jobs.hpp"
#include "tools/limiter_source.hpp"
#include "types/json_write.hpp"

namespace kestrune::tools {
namespace {

// An analysis job as the program runs it: the registry's fetcher over the real limiter, against the fake
// sources under their real hosts; answers the job's status once it has ended.
boost::asio::awaitable<boost::json::object> analyse(std::vector<std::string> tickers,
                                                    std::shared_ptr<limits::Limiter> limiter) {
  // Named first: g++ 12 destroys the temporaries of a braced list around a co_await twice.
  const auto executor = co_await boost::asio::this_coro::executor;
  auto jobs = Jobs::create({.executor = executor, .source = std::make_shared<LimiterSource>(std::move(limiter))});
  const auto job = jobs->get(jobs->start_analysis(std::move(tickers)));
  auto changes = job->subscribe();
  while (!job_has_ended(job->state())) {
    co_await changes.changed();
  }
  co_return job->status_json();
}

TEST(AnalysisJob, OneItemPerTickerInOrder) {
  fakes::CoinSourcesFake fake;
  net::set_net_overrides(fake.overrides());
  const std::string longest(max_ticker_bytes, 'A');
  boost::asio::io_context context(2);  // outlives the limiter, whose client completes on it
  const auto status =
      testing::run_co(context,
                      analyse({" jobc ", "btc-1", longest + "B", "a_b", longest}, limits::Limiter::create().value()),
                      std::chrono::seconds(90), /*threads=*/2);
  net::set_net_overrides({});
  EXPECT_EQ(status.at("state"), "done");
  EXPECT_EQ(status.at("progress"), (boost::json::object{{"done", 5}, {"total", 5}}));
  const auto& items = status.at("results").as_array();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].at("ticker"), "JOBC");
  EXPECT_EQ(items[0].at("symbol"), "JOBCUSDT");
  EXPECT_EQ(types::write_json(items[1]), R"({"error":"invalid ticker","ticker":"BTC-1"})");
  EXPECT_EQ(items[2].at("error"), "invalid ticker");  // 33 characters
  EXPECT_EQ(items[3].at("ticker"), "A_B");
  EXPECT_EQ(items[4].at("symbol").as_string(), longest + "USDT");  // 32 characters pass
  // Only the two analysed coins reached the network.
  for (const auto& target : fake.targets()) {
    EXPECT_EQ(target.find("BTC"), std::string::npos) << target;
  }
}

// A coin Binance does not know gets no card with a score, only the error.
TEST(AnalysisJob, ACoinNoVenueListsIsNotFound) {
  fakes::CoinSourcesFake fake;
  fake.fail("/api/v3/ticker/24hr", 400);
  fake.fail("/fapi/v1/ticker/24hr", 400);
  net::set_net_overrides(fake.overrides());
  boost::asio::io_context context(2);  // outlives the limiter, whose client completes on it
  const auto status = testing::run_co(context, analyse({" sol "}, limits::Limiter::create().value()),
                                      std::chrono::seconds(90), /*threads=*/2);
  net::set_net_overrides({});
  ASSERT_EQ(status.at("results").as_array().size(), 1u);
  EXPECT_EQ(types::write_json(status.at("results").at(0)), R"({"error":"not found on any venue","ticker":"SOL"})");
}

TEST(AnalysisJob, TickerChecks) {
  struct Case {
    const char* ticker;
    bool valid;
  };
  const Case cases[] = {{"btc", true},  {" btc ", true},   {"\u3000ETH\u00a0", true}, {"", false},
                        {"  ", false},  {"btc-1", false},  {"a/b", false},             {"a_b", false},
                        {"b tc", false}, {"ÉTH", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticker);
    EXPECT_EQ(valid_ticker(c.ticker), c.valid);
  }
  EXPECT_EQ(ticker_error_json("straße", "invalid ticker").at("ticker"), "STRASSE");
}

}  // namespace
}  // namespace kestrune::tools
