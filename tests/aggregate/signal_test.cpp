/*
 * Checks signal ids, JSON output and the strength formula against fixed expected values. The id
 * and JSON tests start from one sample signal and vary single fields; the strength test calls the
 * scoring functions directly. A change to the hash input or to the field order shows up here as a
 * failure.
 */
#include "aggregate/signal.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kestrune::aggregate {
namespace {

// With 2 ticks of 0.5 per row, row 10 starts at 10.0 and row 12 ends at 12.5. The JSON test
// expects prices half a tick further out, 9.75 and 12.75.
Signal sample() {
  return Signal::make(/*tick=*/0.5, /*group=*/2, SignalKind::absorption, SignalSide::bear, /*bar_t=*/60000,
                      /*row_lo=*/10, /*row_hi=*/12, /*vol=*/200, /*ratio=*/1.25);
}

TEST(SignalId, DependsOnPlaceNotOnScore) {
  const Signal base = sample();
  Signal scored = base;
  scored.strength = 99;
  scored.status = SignalStatus::broken;
  EXPECT_EQ(scored.id, base.id);
  EXPECT_EQ(base.id, signal_id(SignalKind::absorption, SignalSide::bear, 60000, 10, 12));
  // Pinned against an independent hash of the little-endian message, so the byte layout cannot drift.
  EXPECT_EQ(base.id, 0x8aee595a429768f9ULL);
  // Negative time and rows pin how signed values enter the hash.
  EXPECT_EQ(signal_id(SignalKind::naked_poc, SignalSide::bull, -60000, -3, -1), 0x90bd67135bb8c762ULL);
  // Swapped rows must give another id, so the position of each value counts, not just the set of
  // values.
  EXPECT_NE(base.id, signal_id(SignalKind::absorption, SignalSide::bear, 60000, 12, 10));
  EXPECT_NE(base.id, signal_id(SignalKind::absorption, SignalSide::bull, 60000, 10, 12));
  EXPECT_NE(base.id, signal_id(SignalKind::naked_poc, SignalSide::bear, 60000, 10, 12));
  EXPECT_NE(base.id, signal_id(SignalKind::absorption, SignalSide::bear, 60001, 10, 12));
}

TEST(SignalJson, FieldsInOrderWithNulls) {
  Signal signal = sample();
  // JSON has no NaN, so the ratio is expected as null.
  signal.ratio = std::numeric_limits<double>::quiet_NaN();
  const std::string want_head = R"({"id":)" + std::to_string(signal.id) +
                                R"(,"kind":"absorption","side":"bear","bar_t":60000,"row_lo":10,"row_hi":12,)"
                                R"("price_lo":9.75,"price_hi":12.75,"is_level":true,"status":"active","tests":0,)"
                                R"("end_t":null,"strength":52,"confirmed":false,"provisional":false,"strong":false,)"
                                R"("vol":200.0,"ratio":null,)";
  // Compares the whole string, which pins field order and number format; the later checks look for
  // changed fragments only.
  EXPECT_EQ(signal.to_json(), want_head + R"("venue_top":null})");
  signal.venue_top = VenueTop{3, 0.82};
  signal.end_t = 120000;
  signal.status = SignalStatus::broken;
  const std::string text = signal.to_json();
  EXPECT_NE(text.find(R"("venue_top":[3,0.82])"), std::string::npos);
  EXPECT_NE(text.find(R"("end_t":120000)"), std::string::npos);
  EXPECT_NE(text.find(R"("status":"broken")"), std::string::npos);
  EXPECT_EQ(signals_to_json({}), "[]");
}

TEST(SignalStrength, Formula) {
  // The bonus is 10 per unit of ratio above 1: ratio 5/3 adds 6.67, while ratio 4 reaches the cap
  // of 30 and gives 45 + 30 = 75.
  EXPECT_EQ(signal_strength(40, 5.0 / 3), 46);  // 40 + 6.67, truncated
  EXPECT_EQ(signal_strength(45, 4), 75);        // the bonus stops at 30
  EXPECT_EQ(signal_strength(50, 0.5), 50);      // no negative bonus
  // A NaN ratio leaves the base unchanged.
  EXPECT_EQ(signal_strength(50, std::nan("")), 50);
  // 90 + 15 would be 105; strength stops at 100.
  EXPECT_EQ(with_bonus(90, 15), 100);
  EXPECT_EQ(with_bonus(56, 20), 76);
}

}  // namespace
}  // namespace kestrune::aggregate
