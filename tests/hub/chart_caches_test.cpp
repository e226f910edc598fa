#include "hub/chart_caches.hpp"

#include <memory>
#include <random>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::hub {
namespace {

constexpr std::int64_t tf = 60000;
const aggregate::SymbolEpochMark mark{.watch = 1, .changes = 0};

aggregate::KeptBars bars(std::size_t count, std::size_t text_bytes) {
  aggregate::KeptBars kept;
  for (std::size_t index = 0; index < count; ++index) {
    const auto start = static_cast<std::int64_t>(index + 1) * tf;
    kept.push_back({.start = start, .first_minute = start,
                    .block = std::make_shared<const std::string>(text_bytes, 'x'), .length = text_bytes});
  }
  return kept;
}

aggregate::BarSeriesKey series(const std::string& symbol) {
  return {.symbol = symbol, .tf_ms = tf, .group = 1, .mask = 0};
}

aggregate::SignalRangeAnswer answer(std::size_t signals) {
  return {.signals = std::vector<aggregate::Signal>(signals)};
}

boost::json::value json_answer(std::size_t bytes) { return boost::json::value(std::string(bytes, 'j')); }

std::size_t held_by_caches(ChartCaches& caches) {
  return caches.result_cache().bytes() + caches.signal_cache().bytes() + caches.json_cache().bytes();
}

// A symbol leaving the watchlist takes its kept bars, signal answers and live detectors with it, and leaves
// those of every other symbol, a longer name that starts with it too.
TEST(ChartCaches, RemovingASymbolDropsWhatEachCacheKeptOfItAlone) {
  ChartCaches caches(types::system_clock());
  for (const std::string symbol : {"BTCUSDT", "BTCUSDTX"}) {
    caches.result_cache().add(series(symbol), mark, bars(1, 2), 0);
    caches.signal_cache().store(symbol + "|1", 0, {});
    caches.live_detectors().insert({.symbol = symbol, .tf = tf, .group = 1},
                                   aggregate::SignalDetector({}, 0.1, 1, tf), 0, 0);
  }
  ASSERT_EQ(caches.result_cache().size(), 2U);
  caches.remove_symbol("BTCUSDT");
  EXPECT_EQ(caches.result_cache().size(), 1U);
  EXPECT_TRUE(caches.result_cache().find(series("BTCUSDTX"), mark));
  EXPECT_FALSE(caches.signal_cache().find("BTCUSDT|1", 0));
  EXPECT_TRUE(caches.signal_cache().find("BTCUSDTX|1", 0));
  EXPECT_EQ(caches.live_detectors().size(), 1U);
  EXPECT_EQ(caches.budget().held(), held_by_caches(caches));
}

// The caches share one budget: past it, what goes is the least recently used entry of any of them, however
// recently its own cache was written to.
TEST(ChartCaches, OverTheSharedBudgetTheLeastRecentlyUsedEntryOfAnyCacheGoes) {
  ChartCaches probe(types::system_clock());
  probe.result_cache().add(series("AUSDT"), mark, bars(1, 1000), 0);
  probe.json_cache().store("__markets", 0, json_answer(3000));
  probe.signal_cache().store("CUSDT|1", 0, answer(10));
  const auto bar_bytes = probe.result_cache().bytes();
  const auto json_bytes = probe.json_cache().bytes();
  const auto signal_bytes = probe.signal_cache().bytes();
  // Two series of four bars and the JSON answer fit; the signal answer on top does not.
  const auto budget = 8 * bar_bytes + json_bytes + signal_bytes - 1;
  ChartCaches caches(types::system_clock(), budget);

  caches.result_cache().add(series("AUSDT"), mark, bars(4, 1000), 0);
  caches.json_cache().store("__markets", 0, json_answer(3000));
  caches.result_cache().add(series("BUSDT"), mark, bars(4, 1000), 0);
  ASSERT_EQ(caches.budget().held(), 8 * bar_bytes + json_bytes);
  ASSERT_TRUE(caches.result_cache().find(series("AUSDT"), mark));  // now the JSON answer is the oldest use
  caches.signal_cache().store("CUSDT|1", 0, answer(10));
  EXPECT_TRUE(caches.signal_cache().find("CUSDT|1", 0));
  EXPECT_FALSE(caches.json_cache().fresh("__markets", 0, 1000));
  EXPECT_TRUE(caches.result_cache().find(series("AUSDT"), mark));
  EXPECT_TRUE(caches.result_cache().find(series("BUSDT"), mark));
  EXPECT_EQ(caches.budget().held(), 8 * bar_bytes + signal_bytes);

  // A series nearly as big as the whole budget stays, everything else making room; one bigger is not kept.
  caches.result_cache().add(series("DUSDT"), mark, bars(budget / bar_bytes, 1000), 0);
  EXPECT_TRUE(caches.result_cache().find(series("DUSDT"), mark));
  EXPECT_FALSE(caches.result_cache().find(series("AUSDT"), mark));
  EXPECT_FALSE(caches.result_cache().find(series("BUSDT"), mark));
  EXPECT_FALSE(caches.signal_cache().find("CUSDT|1", 0));
  caches.json_cache().store("__huge", 0, json_answer(budget));
  EXPECT_FALSE(caches.json_cache().fresh("__huge", 0, 1000));
  caches.result_cache().add(series("EUSDT"), mark, bars(budget / bar_bytes + 1, 1000), 0);
  EXPECT_FALSE(caches.result_cache().find(series("EUSDT"), mark));
  EXPECT_TRUE(caches.result_cache().find(series("DUSDT"), mark));
  EXPECT_EQ(caches.budget().held(), held_by_caches(caches));
  EXPECT_LE(caches.budget().held(), budget);
}

// Whatever mix of writes, reads, replacements and removals, the caches together stay within the budget and
// the budget counts exactly what they hold.
TEST(ChartCaches, RandomUseStaysWithinTheBudgetAndCountsWhatIsHeld) {
  constexpr std::size_t budget = 200000;
  ChartCaches caches(types::system_clock(), budget);
  std::mt19937 random(36);
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  for (int step = 0; step < 3000; ++step) {
    const auto symbol = fmt::format("S{}USDT", pick(12));
    switch (pick(7)) {
      case 0:
        caches.result_cache().add(series(symbol), {.watch = 1, .changes = pick(2)}, bars(1 + pick(30), pick(2000)),
                                  0);
        break;
      case 1:
        caches.result_cache().find(series(symbol), mark);
        break;
      case 2:
        caches.signal_cache().store(fmt::format("{}|{}", symbol, pick(5)), pick(2), answer(pick(300)));
        break;
      case 3:
        caches.signal_cache().find(fmt::format("{}|{}", symbol, pick(5)), 0);
        break;
      case 4:
        caches.json_cache().store(fmt::format("__fc:{}", symbol), 0, json_answer(pick(40000)));
        break;
      case 5:
        caches.json_cache().fresh(fmt::format("__fc:{}", symbol), 0, 1000);
        break;
      default:
        caches.remove_symbol(symbol);
    }
    ASSERT_LE(caches.budget().held(), budget) << "step " << step;
    ASSERT_EQ(caches.budget().held(), held_by_caches(caches)) << "step " << step;
  }
}

}  // namespace
}  // namespace kestrune::hub
