#include "aggregate/result_cache.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::aggregate {
namespace {

TEST(ResultCacheTest, CapacityReplacementAndSymbolRemoval) {
  EpochCache<int> cache;
  for (int index = 0; index <= static_cast<int>(EpochCache<int>::capacity); ++index) {
    cache.store(fmt::format("BTC|fp|{}", index), 0, index);
  }
  EXPECT_EQ(cache.size(), EpochCache<int>::capacity);
  EXPECT_FALSE(cache.find("BTC|fp|0", 0));  // the 65th key pushed out the first
  EXPECT_EQ(cache.find("BTC|fp|1", 0), 1);
  EXPECT_FALSE(cache.find("BTC|fp|1", 1));  // another epoch never hits
  cache.store("BTCUSDT|fp|1", 0, 7);
  cache.remove_symbol("BTC");
  EXPECT_EQ(cache.size(), 1U);
  EXPECT_EQ(cache.find("BTCUSDT|fp|1", 0), 7);
}

}  // namespace
}  // namespace kestrune::aggregate
