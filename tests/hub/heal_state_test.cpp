#include "hub/heal_state.hpp"

#include <gtest/gtest.h>

namespace kestrune::hub {
namespace {

TEST(HealState, OneTickRunsAtATime) {
  HealState heal;
  EXPECT_TRUE(heal.try_start());
  EXPECT_FALSE(heal.try_start());
  heal.finish();
  EXPECT_TRUE(heal.try_start());
}

// Each tick starts one further through the watchlist, wrapping at its length, also when the length changes.
TEST(HealState, TheStartRotates) {
  HealState heal;
  EXPECT_EQ(heal.rotation(), 0U);
  EXPECT_EQ(heal.next_start(3), 0U);
  EXPECT_EQ(heal.next_start(3), 1U);
  EXPECT_EQ(heal.next_start(3), 2U);
  EXPECT_EQ(heal.next_start(3), 0U);
  EXPECT_EQ(heal.next_start(2), 0U);
  EXPECT_EQ(heal.next_start(2), 1U);
  EXPECT_EQ(heal.rotation(), 6U);
}

// The tried gaps go out to a heal and come back merged with what it found; old ones are pruned.
TEST(HealState, TriedGapsGoOutAndComeBack) {
  HealState heal;
  heal.keep_tried({{"BTCUSDT", 1, 100, 200}, {"BTCUSDT", 1, 300, 400}});
  auto taken = heal.take_tried();
  EXPECT_EQ(taken.size(), 2U);
  EXPECT_EQ(heal.tried_count(), 0U);
  // What the heal is away with does not block a later keep.
  heal.keep_tried({{"ETHUSDT", 2, 50, 60}});
  taken.insert({"BTCUSDT", 1, 500, 600});
  heal.keep_tried(std::move(taken));
  EXPECT_EQ(heal.tried_count(), 4U);
  heal.prune_tried(300);
  EXPECT_EQ(heal.take_tried(), (TriedGaps{{"BTCUSDT", 1, 300, 400}, {"BTCUSDT", 1, 500, 600}}));
}

}  // namespace
}  // namespace kestrune::hub
