#include "hub/chart_caches.hpp"

#include <memory>

#include <gtest/gtest.h>

namespace kestrune::hub {
namespace {

aggregate::KeptBars one_bar(std::int64_t start) {
  return {{.start = start, .first_minute = start, .text = std::make_shared<const std::string>("{}")}};
}

// A symbol leaving the watchlist takes its kept bars, signal answers and live detectors with it, and leaves
// those of every other symbol, a longer name that starts with it too.
TEST(ChartCaches, RemovingASymbolDropsWhatEachCacheKeptOfItAlone) {
  ChartCaches caches(types::system_clock());
  const aggregate::SymbolEpochMark mark{.watch = 1, .changes = 0};
  for (const std::string symbol : {"BTCUSDT", "BTCUSDTX"}) {
    caches.result_cache().add({.symbol = symbol, .tf_ms = 60000, .group = 1, .mask = 0}, mark, one_bar(0), 0);
    caches.signal_cache().store(symbol + "|1", 0, {});
    caches.live_detectors().insert({.symbol = symbol, .tf = 60000, .group = 1},
                                   aggregate::SignalDetector({}, 0.1, 1, 60000), 0, 0);
  }
  ASSERT_EQ(caches.result_cache().size(), 2U);
  caches.remove_symbol("BTCUSDT");
  EXPECT_EQ(caches.result_cache().size(), 1U);
  EXPECT_TRUE(caches.result_cache().find({.symbol = "BTCUSDTX", .tf_ms = 60000, .group = 1, .mask = 0}, mark));
  EXPECT_FALSE(caches.signal_cache().find("BTCUSDT|1", 0));
  EXPECT_TRUE(caches.signal_cache().find("BTCUSDTX|1", 0));
  EXPECT_EQ(caches.live_detectors().size(), 1U);
}

}  // namespace
}  // namespace kestrune::hub
