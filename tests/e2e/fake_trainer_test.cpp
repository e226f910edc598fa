// The trainer's market as the trainer's own clients and readers take it from the fakes started with --trainer 1:
// the scripted minutes of D0 and every interval folded from them, the universe (majors ranked by CoinGecko, a
// Binance small cap, a coin listed on Bitunix only), funding, statistics and CoinGecko's rows; the program's other
// clients still meet the usual fakes, and the control port counts the trainer's requests and slows its klines.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "adapters/binance/binance_futures_stats.hpp"
#include "bt/binance/binance_client.hpp"
#include "bt/binance/kline_rows.hpp"
#include "bt/bitunix/bitunix_client.hpp"
#include "bt/bitunix/bitunix_klines.hpp"
#include "bt/coingecko/coingecko_answers.hpp"
#include "bt/coingecko/coingecko_client.hpp"
#include "bt/ingest/funding_rows.hpp"
#include "bt/metric_data/metric_rows.hpp"
#include "bt/universe/bitunix_pairs.hpp"
#include "bt/universe/coin_ranking.hpp"
#include "bt/universe/exchange_info_perps.hpp"
#include "e2e/fake_exchanges/binance_tools_fake.hpp"
#include "e2e/fake_exchanges/coingecko_fake.hpp"
#include "e2e/fake_exchanges/fake_exchanges.hpp"
#include "e2e/fake_exchanges/trainer_path.hpp"
#include "net/http_client.hpp"
#include "net/net_overrides.hpp"
#include "support/temp_dir.hpp"
#include "support/virtual_runtime.hpp"
#include "types/clock.hpp"

namespace kestrune::e2e {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Times here are whole milliseconds since the epoch, so a scripted moment is written as an offset
// such as 8 * hour + 30 * minute and added to day0_.
constexpr std::int64_t minute = 60'000;
constexpr std::int64_t hour = 60 * minute;

// The defaulted comparison is exact on doubles. That holds because the expected prices are
// literals or copies of served ones, not results of arithmetic.
struct Bar {
  double o, h, l, c;
  bool operator==(const Bar&) const = default;
};

// Runs without the fixture, so nothing has switched the trainer on. An empty optional from the two
// handlers means that the trainer does not take the request. The fixture's TearDown has to switch
// it off again, or this test would depend on the order of tests within one process.
TEST(FakeTrainer, OffByDefault) {
  EXPECT_TRUE(served_trainer_coins().empty());
  EXPECT_EQ(binance_trainer_rest({.host = "fapi.binance.com", .path = "/fapi/v1/exchangeInfo"}), std::nullopt);
  EXPECT_EQ(coingecko_trainer_rest({.host = "api.coingecko.com", .path = "/api/v3/search"}), std::nullopt);
}

class FakeTrainerTest : public ::testing::Test {
protected:
  // The fakes come first because the test then reads net_overrides.json from the directory they
  // were given; the overrides are in place before the clients are made. A failed ASSERT ends SetUp
  // early, and GoogleTest then skips the test body but still runs TearDown.
  void SetUp() override {
    auto started = FakeExchanges::start({.dir = dir_.path(), .trades = 0, .trainer = true, .threads = 2});
    ASSERT_TRUE(started) << started.error();
    fakes_ = std::move(*started);
    auto overrides = net::read_net_overrides_file(dir_ / "net_overrides.json");
    ASSERT_TRUE(overrides) << overrides.error();
    net::set_net_overrides(std::move(*overrides));
    binance_ = bt::binance_http_client().value();
    bitunix_ = bt::bitunix_http_client().value();
    day0_ = trainer_day0_ms();
  }
  // The overrides and the trainer switch outlive the fixture object, so both are put back by hand.
  // Resetting fakes_ is harmless when SetUp failed before filling it.
  void TearDown() override {
    net::set_net_overrides({});
    fakes_.reset();
    start_trainer(false, 0);
  }

  // Runs `body` to its end on virtual time: the clients' spacing between requests passes once the answer before has
  // landed. Throws when it does not end.
  template <typename T>
  T run(asio::awaitable<T> body) {
    // The coroutine is detached and may still be suspended when run() throws, so it shares
    // ownership of the result instead of pointing into this stack frame. An exception thrown by
    // `body` is dropped by asio::detached; the optional then stays empty and the failure appears
    // as the runtime_error below.
    auto result = std::make_shared<std::optional<T>>();
    asio::co_spawn(time_.executor(), keep_result(std::move(body), result), asio::detached);
    if (!time_.run_until_answered([&] { return result->has_value(); }, 600s, 100ms)) {
      throw std::runtime_error("the call did not end");
    }
    return std::move(**result);
  }
  // Static and taking its arguments by value, so the coroutine frame owns both and does not depend
  // on the caller's locals.
  template <typename T>
  static asio::awaitable<void> keep_result(asio::awaitable<T> body, std::shared_ptr<std::optional<T>> out) {
    *out = co_await std::move(body);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
  // request the caller gets a JSON null, on which as_array() throws, so the test still stops
  // there.
  boost::json::value binance(std::string url) {
    auto answer = run(bt::binance_get_json(binance_, std::move(url)));
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : boost::json::value();
  }

  // The range is half open: `to` itself is excluded, as endTime is sent as to - 1. One call is one
  // page of at most 1500 rows, enough for a day of 1440 minutes; a longer range must be paged by
  // the caller.
  std::vector<bt::Candle> klines(std::string_view host_path, std::string_view symbol, std::string_view interval,
                                 std::int64_t from, std::int64_t to) {
    const auto rows = binance(fmt::format("https://{}?symbol={}&interval={}&startTime={}&endTime={}&limit=1500",
                                          host_path, symbol, interval, from, to - 1));
    auto candles = bt::collect_binance_klines(rows.as_array());
    EXPECT_TRUE(candles) << candles.error();
    return candles.value_or(std::vector<bt::Candle>{});
  }

  // GET on the control port, or on a fake host with the program's own user agent.
  std::string plain_get(std::string url, std::string_view method = "GET") {
    auto http = net::HttpClient::create().value();
    const auto answer = run(http.send(net::HttpRequest{.method = std::string(method), .url = std::move(url)}));
    EXPECT_TRUE(answer) << answer.error();
    // The status is not looked at, so the text of a refusal comes back like any other body. A
    // failed transfer gives an empty string, which a test that searches for an absence must rule
    // out separately.
    return answer ? answer->body : std::string();
  }
  std::string control(std::string_view target, std::string_view method = "GET") {
    return plain_get(fmt::format("http://127.0.0.1:{}{}", fakes_->control_port(), target), method);
  }

  // Declared first and so destroyed last: the directory outlasts the fakes that were started on
  // it.
  testing::TempDir dir_;
  std::unique_ptr<FakeExchanges> fakes_;
  testing::VirtualRuntime time_{types::now_ms()};
  bt::BinanceClient binance_;
  bt::BitunixClient bitunix_;
  std::int64_t day0_ = 0;
};

TEST_F(FakeTrainerTest, TheScriptedMinutesOfDayZero) {
  // Integer division cuts the present down to midnight UTC, and two days are taken off. At 05:00
  // on day 20000 since the epoch, D0 is the midnight that begins day 19998, so the whole of D0
  // lies in the past.
  EXPECT_EQ(day0_, types::now_ms() / 86'400'000 * 86'400'000 - 2 * 86'400'000);
  struct Minute {
    std::int64_t at;
    Bar bar;
  };
  // The rows pair the scripted minutes with flat neighbours, so a move that leaks into the next
  // minute is caught. The 08:30 minute leaves the price at 108, while 09:00 opens at 103: the
  // script may jump between one close and the next open.
  const Minute minutes[] = {
      {5 * hour, {101, 101, 101, 101}},           {7 * hour - minute, {101, 101, 101, 101}},
      {7 * hour, {101, 101.5, 99.5, 100.5}},      {7 * hour + minute, {101, 101, 101, 101}},
      {8 * hour + 30 * minute, {101, 110.5, 101, 108}}, {8 * hour + 31 * minute, {108, 108, 108, 108}},
      {9 * hour, {103, 103, 99.9, 100}},          {9 * hour + minute, {100, 100, 100, 100}},
      {23 * hour, {100, 100, 100, 100}},
  };
  for (const bool spot : {false, true}) {
    const auto candles = klines(spot ? "api.binance.com/api/v3/klines" : "fapi.binance.com/fapi/v1/klines", "BTCUSDT",
                                "1m", day0_, day0_ + 24 * hour);
    // A full count is needed before the lookups below, which take the minute's offset in the day
    // as its index: 07:00 is row 420.
    ASSERT_EQ(candles.size(), 24u * 60);
    for (const auto& want : minutes) {
      SCOPED_TRACE(fmt::format("{} minute {}", spot ? "spot" : "futures", want.at / minute));
      const auto& got = candles.at(static_cast<std::size_t>(want.at / minute));
      EXPECT_EQ(got.open_time, day0_ + want.at);
      // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
      // commas inside the braces.
      EXPECT_EQ((Bar{got.o, got.h, got.l, got.c}), (Bar{want.bar.o, want.bar.h, want.bar.l, want.bar.c}));
      // The day's volume is spread evenly over 1440 minutes. The comparison is exact, so a new
      // daily volume must still give a share that returns to the same total when multiplied.
      EXPECT_EQ(got.quote_volume * 1440, trainer_daily_volume);
    }
  }
}

TEST_F(FakeTrainerTest, EveryIntervalFoldsTheMinutes) {
  // Both ends are midnights UTC, so even the 4h and 1d bars begin exactly at `from` and none is
  // cut at an edge.
  const auto from = day0_ - 24 * hour;
  const auto to = day0_ + 24 * hour;
  const auto minutes = klines("fapi.binance.com/fapi/v1/klines", "GLIMUSDT", "1m", from, from + 1500 * minute);
  auto all = minutes;
  // The 48 hours are 2880 minutes, so the first page of 1500 is followed by one of 1380, with
  // std::min stopping it at `to`.
  for (auto page = from + 1500 * minute; page < to; page += 1500 * minute) {
    const auto more = klines("fapi.binance.com/fapi/v1/klines", "GLIMUSDT", "1m", page, std::min(to, page + 1500 * minute));
    all.insert(all.end(), more.begin(), more.end());
  }
  ASSERT_EQ(all.size(), 48u * 60);
  const std::pair<std::string_view, std::int64_t> intervals[] = {
      {"5m", 5 * minute}, {"15m", 15 * minute}, {"1h", hour}, {"4h", 4 * hour}, {"1d", 24 * hour}};
  for (const auto& [name, step] : intervals) {
    SCOPED_TRACE(name);
    const auto bars = klines("fapi.binance.com/fapi/v1/klines", "GLIMUSDT", name, from, to);
    // From 2880 minutes this gives 576, 192, 48, 12 and 2 bars for the five intervals.
    ASSERT_EQ(bars.size(), static_cast<std::size_t>((to - from) / step));
    for (const auto& bar : bars) {
      // Turns the bar's open time into an index into `all`, which works because the minutes have
      // no gaps: the hour opening at from + 2 h starts at index 120.
      const auto first = static_cast<std::size_t>((bar.open_time - from) / minute);
      // The close of 0 is a placeholder; the loop covers at least five minutes and leaves the last
      // one's close there.
      Bar folded{all[first].o, all[first].h, all[first].l, 0};
      double quote = 0;
      for (auto at = first; at < first + static_cast<std::size_t>(step / minute); ++at) {
        folded.h = std::max(folded.h, all[at].h);
        folded.l = std::min(folded.l, all[at].l);
        folded.c = all[at].c;
        quote += all[at].quote_volume;
      }
      EXPECT_EQ((Bar{bar.o, bar.h, bar.l, bar.c}), folded) << bar.open_time;
      EXPECT_EQ(bar.quote_volume, quote);
    }
  }
  // The hour of the target's minute, as the replay chart shows it.
  const auto hours = klines("fapi.binance.com/fapi/v1/klines", "BTCUSDT", "1h", day0_ + 7 * hour, day0_ + 10 * hour);
  ASSERT_EQ(hours.size(), 3u);
  // The 07:00 minute alone sets this hour's high of 101.5 and low of 99.5, while the close is 101
  // because the price is back there from 07:01. The next hour takes its high and close from 08:30
  // in the same way.
  EXPECT_EQ((Bar{hours[0].o, hours[0].h, hours[0].l, hours[0].c}), (Bar{101, 101.5, 99.5, 101}));
  EXPECT_EQ((Bar{hours[1].o, hours[1].h, hours[1].l, hours[1].c}), (Bar{101, 110.5, 101, 108}));
  EXPECT_EQ((Bar{hours[2].o, hours[2].h, hours[2].l, hours[2].c}), (Bar{103, 103, 99.9, 100}));
}

TEST_F(FakeTrainerTest, TheUniverse) {
  const auto perps = bt::perps_from_exchange_info(binance("https://fapi.binance.com/fapi/v1/exchangeInfo"));
  ASSERT_TRUE(perps) << perps.error();
  std::vector<std::string> symbols;
  for (const auto& perp : *perps) {
    symbols.push_back(perp.symbol);
    EXPECT_EQ(perp.onboard_ms, trainer_listing_ms());
  }
  // Comparing whole vectors fixes the order as well as the set.
  EXPECT_EQ(symbols, (std::vector<std::string>{"BTCUSDT", "ETHUSDT", "GLIMUSDT"}));
  const auto majors = bt::majors_from_ranking(binance(bt::majors_ranking_url()), *perps);
  ASSERT_TRUE(majors) << majors.error();
  // GLIMUSDT is among the perpetuals passed in but must not come out as a major.
  ASSERT_EQ(majors->size(), 2u);
  EXPECT_EQ(majors->at(0).symbol, "BTCUSDT");
  EXPECT_EQ(majors->at(1).symbol, "ETHUSDT");

  const auto pairs = run(bt::bitunix_get(bitunix_, bt::bitunix_trading_pairs_url()));
  ASSERT_TRUE(pairs) << pairs.error();
  // The second argument names the coins Binance has, so what remains is what Bitunix alone lists.
  const auto only = bt::bitunix_only_coins(*pairs, {"BTCUSDT", "ETHUSDT", "GLIMUSDT"});
  ASSERT_TRUE(only) << only.error();
  ASSERT_EQ(only->size(), 1u);
  EXPECT_EQ(only->at(0).symbol, std::string(trainer_bitunix_only));
  EXPECT_EQ(only->at(0).onboard_ms, trainer_listing_ms());

  // Bitunix pages back from endTime: the hours up to the target's.
  const auto page = run(bt::bitunix_get(bitunix_, bt::bitunix_kline_url(trainer_bitunix_only, "1h", day0_ + 8 * hour)));
  ASSERT_TRUE(page) << page.error();
  const auto bars = bt::collect_bitunix_klines(page->at("data").as_array());
  ASSERT_TRUE(bars) << bars.error();
  ASSERT_FALSE(bars->empty());
  // Takes the later of the two ends, so the check does not depend on whether the reader returns
  // the bars oldest or newest first.
  const auto& last = bars->back().open_time > bars->front().open_time ? bars->back() : bars->front();
  EXPECT_EQ(last.open_time, day0_ + 8 * hour);
  // The Bitunix coin follows the same script as BTCUSDT, so its 08:00 hour has the same four
  // prices.
  EXPECT_EQ((Bar{last.o, last.h, last.l, last.c}), (Bar{101, 110.5, 101, 108}));
}

TEST_F(FakeTrainerTest, FundingStatisticsAndCoinGecko) {
  const auto funding = bt::collect_funding_rows(
      binance(fmt::format("https://fapi.binance.com/fapi/v1/fundingRate?symbol=BTCUSDT&startTime={}&endTime={}&limit=1000",
                          day0_, day0_ + 24 * hour - 1))
          .as_array());
  ASSERT_TRUE(funding) << funding.error();
  // Funding falls at 00:00, 08:00 and 16:00; ending the range one millisecond early keeps out the
  // next midnight.
  ASSERT_EQ(funding->size(), 3u);
  EXPECT_EQ(funding->at(1).funding_time, day0_ + 8 * hour);
  EXPECT_EQ(funding->at(1).rate, trainer_funding);

  // Every statistic the data panel reads, as its reader takes it.
  for (const std::string_view kind : {"oi_5m", "oi_1h", "glsr_5m", "glsr_1h", "ttar_5m", "ttpr_5m", "taker_5m"}) {
    SCOPED_TRACE(kind);
    const auto known = bt::futures_stat_kind(kind);
    ASSERT_TRUE(known);
    const auto url = adapters::binance_futures_stat_url(
        {.stat = known->stat, .symbol = "GLIMUSDT", .period = known->period,
         .window = {.start_ms = day0_, .end_ms = day0_ + 6 * hour - 1, .limit = 500}});
    const auto rows = bt::read_futures_data_rows(*known, binance(url).as_array());
    ASSERT_TRUE(rows) << rows.error();
    // Six hours give 72 rows for the 5m kinds and 6 for the 1h ones, both within the limit of 500.
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(6 * hour / known->step_ms));
    EXPECT_EQ(rows->front().ts, day0_);
  }

  auto coingecko = bt::coingecko_http_client().value();
  const auto search = run(bt::coingecko_get(coingecko, "/search?query=GLIM"));
  ASSERT_TRUE(search) << search.error();
  const auto entry = bt::coin_id_entry(*search, "GLIM");
  ASSERT_TRUE(entry) << entry.error();
  const auto id = bt::coin_id_of(*entry);
  ASSERT_EQ(id.value_or(""), "glimmer");
  const auto markets = run(bt::coingecko_get(coingecko, "/coins/markets?vs_currency=usd&ids=glimmer"));
  ASSERT_TRUE(markets) << markets.error();
  const auto market = bt::first_market(*markets);
  ASSERT_TRUE(market) << market.error();
  EXPECT_EQ(market->at("market_cap").to_number<double>(), 50'000'000);  // at the present's price of 100
  const auto chart = run(bt::coingecko_get(coingecko, "/coins/glimmer/market_chart?vs_currency=usd&days=365"));
  ASSERT_TRUE(chart) << chart.error();
  EXPECT_EQ(chart->at("market_caps").as_array().size(), 365u);
  EXPECT_EQ(run(bt::coingecko_get(coingecko, "/coins/nothing/market_chart?vs_currency=usd&days=365")).error(),
            "CoinGecko HTTP 404 Not Found");
}

TEST_F(FakeTrainerTest, OnlyTheTrainerIsCountedAndSlowed) {
  // The program's other clients keep the usual fakes: their exchange information lists no trainer coin.
  const auto plain = plain_get("https://fapi.binance.com/fapi/v1/exchangeInfo");
  EXPECT_EQ(plain.find("GLIMUSDT"), std::string::npos);
  // Shows that the reply really was a symbol list; an empty body would also have passed the check
  // for GLIMUSDT.
  EXPECT_NE(plain.find("BTCUSDT"), std::string::npos);
  // Made for its effect on the counter; the answer is not used.
  binance("https://fapi.binance.com/fapi/v1/exchangeInfo");
  const auto before = boost::json::parse(control("/trainer")).as_object();
  EXPECT_EQ(before.at("day0_ms").as_int64(), day0_);
  // The plain request above went to the same host, yet the count is 1: just the trainer client's
  // call was added.
  EXPECT_EQ(before.at("requests").at("fapi.binance.com").as_int64(), 1);
  EXPECT_EQ(before.at("requests").as_object().size(), 1u);

  EXPECT_EQ(control("/trainer/slow?ms=x", "POST").find("ms must be"), 0u);
  EXPECT_EQ(control("/trainer/slow?ms=400", "POST"), "ok");
  // Measured on the real clock, since the fake's delay does not pass on the fixture's virtual
  // time. Only a lower bound is checked, so a busy machine cannot fail the test.
  const auto started = std::chrono::steady_clock::now();
  klines("fapi.binance.com/fapi/v1/klines", "BTCUSDT", "1m", day0_, day0_ + hour);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
  EXPECT_EQ(control("/trainer/slow?ms=0", "POST"), "ok");
  const auto after = boost::json::parse(control("/trainer")).as_object();
  // The exchange information and the klines make two; the calls to the control port in between add
  // nothing.
  EXPECT_EQ(after.at("requests").at("fapi.binance.com").as_int64(), 2);
  EXPECT_EQ(after.at("slow_ms").as_int64(), 0);
}

}  // namespace
}  // namespace kestrune::e2e
