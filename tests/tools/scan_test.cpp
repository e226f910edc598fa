/*
 * Covers a market scan from its request to its ordered rows. A request is parsed into traits and a
 * volume floor, the symbol lists are narrowed to what may be scanned, check_symbol raises flags
 * for one symbol at a time, and the rows are scored, sorted and written as JSON. The early tests
 * call these steps directly; the later ones run the whole scan as a job over scripted answers
 * keyed by URL, so the number of URLs asked shows what was fetched and what came from the cache.
 */
#include "tools/scan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "adapters/binance/binance_tool_urls.hpp"
#include "fakes/coin_sources_fake.hpp"
#include "scripted_source.hpp"
#include "support/run_co.hpp"
#include "support/virtual_runtime.hpp"
#include "tools/jobs.hpp"
#include "types/json_write.hpp"

namespace kestrune::tools {
namespace {

using namespace std::chrono_literals;
using enum adapters::BinanceFuturesStat;

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
// The order matches the one in which flags are listed on a row, with funding first.
constexpr auto all_traits = {ScanTrait::funding, ScanTrait::divergence, ScanTrait::volume_median};

std::string ratio_rows(std::optional<double> ratio) {
  if (!ratio) {
    return "[]";
  }
  // The first row holds a decoy of 0.1, so a reader that takes it instead of the last row gives a
  // wrong ratio. The doubled braces are fmt's escape for a literal brace.
  return fmt::format(R"([{{"longShortRatio":"0.1","timestamp":1}},{{"longShortRatio":"{}","timestamp":2}}])", *ratio);
}

// Seven closed days (and today's) of half the median each on spot and futures: a weekly median of `median`.
void answer_daily(ScriptedSource& source, const std::string& symbol, double median) {
  // For a median of 1e6 each market gets 5e5 a day, and the two add up to 1e6.
  const auto urls = adapters::binance_daily_klines_urls(symbol, 8);
  for (const auto& url : urls) {
    source.answer(url, fakes::coin_kline_rows(std::vector<double>(8, 1), std::vector<double>(8, median / 2)));
  }
}

TEST(ScanRequest, ModesAndTheVolumeFloor) {
  using Traits = std::vector<ScanTrait>;
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> modes;
    std::optional<double> volume;
    Traits traits;
    double floor;
    const char* error;
  };
  // An empty error text marks a case that must succeed. A missing volume means the default floor
  // of 5000000 while an explicit 0 switches the floor off, so the two must not be confused.
  const Case cases[] = {
      {"nothing given", std::nullopt, std::nullopt, Traits(all_traits), 5'000'000, ""},
      {"an empty list", std::vector<std::string>{}, 0, Traits(all_traits), 0, ""},
      {"repeats dropped in first-named order",
       std::vector<std::string>{"volume_median", "funding", "volume_median"},
       1,
       {ScanTrait::volume_median, ScanTrait::funding},
       1,
       ""},
      {"case matters", std::vector<std::string>{"funding", "Funding"}, std::nullopt, {}, 0,
       "unknown trait 'Funding' (use funding, divergence, volume_median)"},
      {"the traits are read first", std::vector<std::string>{"x"}, -1, {}, 0,
       "unknown trait 'x' (use funding, divergence, volume_median)"},
      {"negative", std::nullopt, -1, {}, 0, "min_volume_usd must be a number >= 0"},
      {"not a number", std::nullopt, not_a_number, {}, 0, "min_volume_usd must be a number >= 0"},
      {"infinite", std::nullopt, std::numeric_limits<double>::infinity(), {}, 0, "min_volume_usd must be a number >= 0"},
      {"negative zero is zero", std::nullopt, -0.0, Traits(all_traits), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = parse_scan_request(c.modes, c.volume);
    // Failures are settled first, as a refused request holds no traits or floor to read.
    if (*c.error != '\0') {
      EXPECT_EQ(request.error(), c.error);
      continue;
    }
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->traits, c.traits);
    EXPECT_EQ(request->min_volume_usd, c.floor);
    // Negative zero passes the comparison above, so the sign is checked apart; otherwise the floor
    // could be written as -0.0.
    EXPECT_FALSE(std::signbit(request->min_volume_usd));
  }
  // Values the request did not set are written out with their defaults, so a status shows the full
  // set of parameters.
  EXPECT_EQ(types::write_json(scan_params_json(*parse_scan_request(std::vector<std::string>{"divergence"}, 0))),
            R"({"direction":"any","fresh":false,"include_tradfi":false,"limit":null,"min_volume_usd":0.0,)"
            R"("priority":"user","traits":["divergence"]})");
}

// An empty optional makes the scripted source answer that ratio with an empty list, or leaves the
// daily candles unanswered. An empty badge list means that no row may come back.
struct CheckCase {
  const char* name;
  std::optional<double> global;
  std::optional<double> top_position;
  std::optional<double> top_account;  // asked only when the position ratio gives none
  std::optional<double> funding;
  std::optional<double> weekly_median;  // against 9e5 of spot plus futures volume
  std::vector<std::string_view> badges;
  double spread;
};

TEST(CheckSymbol, FlagsAtTheirBounds) {
  // The spread is the distance between the two ratios, so 0.75 against 1.25 gives 0.5. Funding
  // counts from 0.001 inclusive, and 0.00099 raises nothing. Volume of 9e5 over a median of 5e5 is
  // 1.8 and flags, over 1e6 it is 0.9 and does not. A zero median gives no usable ratio.
  const CheckCase cases[] = {
      {"short squeeze", 0.75, 1.25, {}, {}, {}, {"SHORT SQUEEZE"}, 0.5},
      {"long squeeze", 1.3, 0.7, {}, {}, {}, {"LONG SQUEEZE"}, 0.6},
      {"both bounds are strict", 0.8, 1.5, {}, 0.001, {}, {"HIGH FUNDING"}, 0.7},
      {"the account ratio stands in", 0.7, std::nullopt, 1.4, -0.001, {}, {"LOW FUNDING", "SHORT SQUEEZE"}, 0.7},
      {"funding just under the mark", 1, 1, {}, 0.00099, 1e6, {}, 0},
      {"a volume exactly at the spike ratio", 1, 1, {}, {}, 5e5, {"VOLUME SPIKE"}, 0},
      {"funding flag listed first", 1, 1, {}, 0.002, 4e5, {"HIGH FUNDING", "VOLUME SPIKE"}, 0},
      {"a median of zero raises nothing", 0.5, 0.5, {}, {}, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new source and a new fetcher for each case keep cached answers from leaking into the next
    // one, since the URLs are the same throughout.
    auto source = std::make_shared<ScriptedSource>();
    const std::string symbol = "XUSDT";
    source->answer(adapters::binance_latest_ratio_url(global_accounts, symbol), ratio_rows(c.global));
    source->answer(adapters::binance_latest_ratio_url(top_positions, symbol), ratio_rows(c.top_position));
    source->answer(adapters::binance_latest_ratio_url(top_accounts, symbol), ratio_rows(c.top_account));
    if (c.weekly_median) {
      answer_daily(*source, symbol, *c.weekly_median);
    }
    // Futures volume of 5e5 and spot volume of 4e5 make the 9e5 that is held against the median.
    // The change is NaN on purpose, to show below that it is written as null.
    const TickerSnapshot snapshot{
        {symbol, {.price = 2, .change_pct_24h = not_a_number, .volume_usd = 5e5, .funding_rate = c.funding, .spot_volume = 4e5}}};
    const auto fetcher = CachedFetcher::create(source);
    const auto row = testing::run_co(check_symbol(*fetcher, symbol, snapshot, std::vector<ScanTrait>(all_traits)));
    if (c.badges.empty()) {
      EXPECT_FALSE(row);
      continue;
    }
    ASSERT_TRUE(row);
    std::vector<std::string_view> badges;
    for (const auto& flag : row->matched) {
      badges.push_back(flag.badge);
    }
    EXPECT_EQ(badges, c.badges);
    // A tolerance is needed because differences such as 1.3 - 0.7 are not exact in binary.
    EXPECT_NEAR(row->divergence_spread, c.spread, 1e-12);
    EXPECT_EQ(row->funding_rate, c.funding);
    const auto written = write_scan_row(*row);
    EXPECT_EQ(written.at("change_pct_24h"), nullptr);
    EXPECT_EQ(written.at("ticker"), "X");
  }
}

TEST(CheckSymbol, ARatioRowWithoutItsNumberStopsTheFallBack) {
  auto source = std::make_shared<ScriptedSource>();
  source->answer(adapters::binance_latest_ratio_url(global_accounts, "XUSDT"), ratio_rows(0.5));
  // A row is there but its number is missing, which is not the same as an empty list: read_ratio
  // gives NaN for the first and nothing for the second. Only nothing leads on to the account
  // ratio, so two URLs are asked, not three.
  source->answer(adapters::binance_latest_ratio_url(top_positions, "XUSDT"), R"([{"timestamp":1}])");
  const auto fetcher = CachedFetcher::create(source);
  // Only the divergence criterion and no snapshot entry: nothing raised, and the account ratio never asked.
  const auto row =
      testing::run_co(check_symbol(*fetcher, "XUSDT", {}, std::vector<ScanTrait>{ScanTrait::divergence}));
  EXPECT_FALSE(row);
  EXPECT_EQ(source->asked().size(), 2u);
  EXPECT_TRUE(std::isnan(*read_ratio(boost::json::parse(R"([{"timestamp":1}])"))));
  EXPECT_FALSE(read_ratio(boost::json::parse("[]")));
  // An error object in place of the list counts as no ratio.
  EXPECT_FALSE(read_ratio(boost::json::parse(R"({"code":-1})")));
}

TEST(ScanRow, WrittenFormAndOrder) {
  const ScanFlag funding{"HIGH FUNDING", "warn", ScanTrait::funding};
  const ScanFlag squeeze{"SHORT SQUEEZE", "up", ScanTrait::divergence};
  const ScanFlag spike{"VOLUME SPIKE", "info", ScanTrait::volume_median};
  const ScanRow row{.symbol = "BTCUSDT", .funding_rate = 0.002, .matched = {funding, spike}};
  // Funding with volume scores 4. With the pairs described below at 5 and 3, the scores fit
  // weights of 3 for funding, 2 for divergence and 1 for volume.
  EXPECT_EQ(scan_row_score(row), 4);
  // Numbers that are absent become null and are not left out, so readers find the same keys on
  // each row.
  EXPECT_EQ(types::write_json(write_scan_row(row)),
            R"({"change_pct_24h":null,"divergence_spread":0.0,"funding_rate":0.002,"global_ratio":null,)"
            R"("matched":[{"badge":"HIGH FUNDING","cls":"warn","type":"funding"},)"
            R"({"badge":"VOLUME SPIKE","cls":"info","type":"volume_median"}],"price":null,"score":4,)"
            R"("symbol":"BTCUSDT","ticker":"BTC","top_ratio":null,"volume_median_ratio":null,"volume_usd":null})");
  // Only a USDT suffix is cut from the symbol. A symbol that is nothing but the suffix leaves an
  // empty ticker, unlike an analysis ticker, where a bare "USDT" is kept.
  EXPECT_EQ(write_scan_row({.symbol = "BTCBUSD"}).at("ticker"), "BTCBUSD");
  EXPECT_EQ(write_scan_row({.symbol = "USDT"}).at("ticker"), "");

  // Three flags before two whatever the scores; funding and divergence (5) before divergence and volume (3)
  // whatever the strength; equal rows keep their list order.
  const auto rows = ordered_scan_rows({
      {5, {.symbol = "WEAK", .divergence_spread = 9, .matched = {squeeze, spike}}},
      {4, {.symbol = "TIE_B", .matched = {funding}}},
      {3, {.symbol = "STRONG", .funding_rate = 0.001, .matched = {funding, squeeze}}},
      {0, {.symbol = "ALL", .matched = {funding, squeeze, spike}}},
      {1, {.symbol = "TIE_A", .matched = {funding}}},
  });
  std::vector<std::string> order;
  for (const auto& written : rows) {
    order.emplace_back(written.at("symbol").as_string());
  }
  // TIE_B was passed in before TIE_A but has list position 4 against 1, so the position breaks the
  // tie and not the order of arrival.
  EXPECT_EQ(order, (std::vector<std::string>{"ALL", "STRONG", "WEAK", "TIE_A", "TIE_B"}));
}

// The scan body through the registry over a scripted Binance.
struct ScanRig : testing::VirtualRuntime {
  ScanRig() : VirtualRuntime(1'797'681'600'000) {
    const auto lists = adapters::binance_scan_list_urls();
    // Four entries are meant to survive: ETHUSDT, 1000PEPEUSDT, NOPRICEUSDT and BTCUSDT. Each of
    // the others fails on one point: contract type, status, quote asset, or not being an object at
    // all. The order is shuffled so that sorting shows.
    source->answer(lists[0], R"({"symbols":[
      {"symbol":"ETHUSDT","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDT"},
      {"symbol":"XAUUSDT","status":"TRADING","contractType":"TRADIFI_PERPETUAL","quoteAsset":"USDT"},
      {"symbol":"OLDUSDT","status":"SETTLING","contractType":"PERPETUAL","quoteAsset":"USDT"},
      {"symbol":"BTCBUSD","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"BUSD"},
      {"symbol":"1000PEPEUSDT","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDT"},
      {"symbol":"NOPRICEUSDT","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDT"},
      {"symbol":"BTCUSDT","status":"TRADING","contractType":"PERPETUAL","quoteAsset":"USDT"},
      "junk"]})");
    // Mixes the forms a reader must cope with: numbers as strings, a plain number for
    // 1000PEPEUSDT, and text that is no number. NOPRICEUSDT has volume enough, so only its bad
    // price can put it below a floor.
    source->answer(lists[1], R"([
      {"symbol":"BTCUSDT","lastPrice":"65000","priceChangePercent":"1.5","quoteVolume":"9000000"},
      {"symbol":"ETHUSDT","lastPrice":"3000","priceChangePercent":"x","quoteVolume":"8000000"},
      {"symbol":"1000PEPEUSDT","lastPrice":0.01,"priceChangePercent":"2","quoteVolume":"7000000"},
      {"symbol":"NOPRICEUSDT","lastPrice":"n/a","quoteVolume":"9000000"},
      {"symbol":"XAUUSDT","lastPrice":"2000","quoteVolume":"9000000"}])");
    source->answer(lists[2], R"([{"symbol":"BTCUSDT","lastFundingRate":"0.002"},{"symbol":"ETHUSDT"},
      {"symbol":"1000PEPEUSDT","lastFundingRate":"0.002"}])");
    source->answer(lists[3], R"([{"symbol":"PEPEUSDT","quoteVolume":"1"},{"symbol":"BTCUSDT","quoteVolume":"1000000"}])");
  }

  // Declared before the registry because the registry's setup takes it; members are built in this
  // order, and both before the constructor's body runs.
  std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
  // No bodies are passed, unlike in JobsRig, so the registry runs its own scan.
  std::shared_ptr<Jobs> jobs = Jobs::create({.executor = executor(), .source = source, .wall = &wall()});

  // Starts a scan and returns its final status. No other scan may be running in the rig, or the
  // start would join it and this request's traits and floor would be ignored.
  boost::json::object scan(std::vector<ScanTrait> traits, double floor) {
    const auto id = jobs->start_scan({.traits = std::move(traits), .min_volume_usd = floor}).id;
    EXPECT_TRUE(wait_for([&] { return job_has_ended(jobs->get(id)->state()); }));
    return jobs->get(id)->status_json();
  }
};

std::vector<std::string> symbols_of(const boost::json::object& status) {
  std::vector<std::string> symbols;
  for (const auto& row : status.at("results").as_array()) {
    symbols.emplace_back(row.at("symbol").as_string());
  }
  return symbols;
}

TEST(Scan, TakesTradingUsdtPerpetualsInByteOrderAboveTheFloor) {
  ScanRig rig;
  // XAUUSDT, OLDUSDT and BTCBUSD are out before the floor applies, so they appear in no count. Of
  // the remaining four the floor takes one, which leaves a total of 3.
  const auto status = rig.scan({ScanTrait::funding}, 5e6);
  EXPECT_EQ(status.at("state"), "done");
  // Equal rows in list order: a symbol starting with a digit comes first. ETH's missing funding reads as 0.
  EXPECT_EQ(symbols_of(status), (std::vector<std::string>{"1000PEPEUSDT", "BTCUSDT"}));
  // The symbol without a price has no volume either: the floor leaves it out, and says so.
  EXPECT_EQ(status.at("progress"),
            (boost::json::object{{"below_filter", 1}, {"cached", 0}, {"done", 3}, {"total", 3}}));
  const auto& btc = status.at("results").at(1);
  EXPECT_EQ(btc.at("price"), 65000.0);
  EXPECT_EQ(btc.at("change_pct_24h"), 1.5);
  // Only the three market-wide lists and the universe: funding needs no per-symbol request.
  EXPECT_EQ(rig.source->asked().size(), 4u);

  // No floor: the symbol without a price is examined too, without its prices and funding.
  const auto unfiltered = rig.scan({ScanTrait::funding}, 0);
  // The same rig is used again: the symbol that was under the floor moves from below_filter into
  // the total, 3 + 1 = 4.
  EXPECT_EQ(unfiltered.at("progress").at("total"), 4);
  EXPECT_EQ(unfiltered.at("progress").at("below_filter"), 0);
}

TEST(Scan, ASymbolListThatDoesNotLoadEndsInError) {
  struct Case {
    const char* name;
    const char* exchange_info;
  };
  // The last case parses well but leaves no symbol to scan, and that is treated as a failed list
  // too, so a scan of nothing does not end as done.
  const Case cases[] = {
      {"no answer", nullptr},
      {"no symbols array", R"({"symbols":{}})"},
      {"only a perpetual that does not trade",
       R"({"symbols":[{"symbol":"OLDUSDT","status":"SETTLING","contractType":"PERPETUAL","quoteAsset":"USDT"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, since exchange information cached by an earlier scan would be used
    // in place of the broken answer.
    ScanRig rig;
    const auto url = adapters::binance_scan_list_urls()[0];
    // Replaces the good list set by the rig. The case without an answer is played as a JSON null.
    rig.source->answer(url, c.exchange_info != nullptr ? c.exchange_info : "null");
    const auto status = rig.scan({ScanTrait::funding}, 0);
    EXPECT_EQ(status.at("state"), "error");
    EXPECT_EQ(status.at("error").as_string(), symbol_list_failure_text);
  }
}

TEST(Scan, WaitsWhileTheSourceIsBusy) {
  ScanRig rig;
  rig.source->set_busy("futures_data");
  // Started directly, as the rig's scan would wait for an end that cannot come while the source is
  // busy.
  const auto id = rig.jobs->start_scan({.traits = {ScanTrait::funding}, .min_volume_usd = 0}).id;
  const auto job = rig.jobs->get(id);
  ASSERT_TRUE(rig.wait_for([&] { return job->status_json().at("progress").as_object().contains("waiting"); }));
  rig.advance(5s, 500ms);
  EXPECT_EQ(job->status_json().at("progress").at("waiting"), true);
  EXPECT_EQ(rig.source->asked().size(), 0u);  // no symbol list asked for while busy
  rig.source->set_busy(std::nullopt);
  // One step of 500 ms must be enough for the scan to notice that the source is free again.
  rig.advance(500ms);
  ASSERT_TRUE(rig.wait_for([&] { return job_has_ended(job->state()); }));
  // The key is removed once the wait is over, not set to false, so readers test for its presence.
  EXPECT_FALSE(job->status_json().at("progress").as_object().contains("waiting"));
  EXPECT_EQ(job->state(), JobState::done);
}

TEST(Scan, ARepeatedScanAnswersItsStatisticsFromTheCache) {
  ScanRig rig;
  for (const auto* symbol : {"1000PEPEUSDT", "BTCUSDT", "ETHUSDT"}) {
    // Both ratios are 1, so nothing is flagged and no row is stored. The cache has to hold the
    // statistics of unflagged symbols as well.
    rig.source->answer(adapters::binance_latest_ratio_url(global_accounts, symbol), ratio_rows(1));
    rig.source->answer(adapters::binance_latest_ratio_url(top_positions, symbol), ratio_rows(1));
  }
  rig.scan({ScanTrait::divergence}, 5e6);
  const auto first = rig.source->asked().size();
  const auto again = rig.scan({ScanTrait::divergence}, 5e6);
  // The lists are asked again (the exchange information comes from the cache); the ratios are not.
  EXPECT_EQ(rig.source->asked().size() - first, 3u);
  // Counted by symbol, not by request: three symbols with two ratios each give 3, not 6.
  EXPECT_EQ(again.at("progress").at("cached"), 3);
}

}  // namespace
}  // namespace kestrune::tools
