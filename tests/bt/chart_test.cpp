/*
 * Checks the bars that bt_get_chart returns for a stored session, up to its cursor. The rig gets
 * minute candles and a session, and the command's answer is compared by bar times, last close and
 * the exhausted flag. A second test asks for the same chart through a plain and a blind session
 * and compares the two bar by bar.
 */
#include "bt/commands/chart.hpp"

#include <gtest/gtest.h>

#include "bt/session_rig.hpp"

namespace kestrune::bt::chart_test {

using testing::on_day;

struct ChartCase {
  std::string_view name;
  std::int64_t cursor;
  // Counts slots back from the cursor's own. At 12:00, 3 means the slots 10:00, 11:00 and 12:00,
  // and the last gives no bar; 0 still asks for the cursor's slot.
  std::int64_t bars;
  std::int64_t onboard;  // 0: the rig's listing, long before
  std::vector<std::int64_t> want_times_ms;
  // True where the listing cuts the request short: a listing at 10:20 keeps the 10:00 bar it falls
  // in, and 3 of the 10 slots asked for remain.
  bool want_exhausted;
};

TEST(Chart, BarsUpToTheCursor) {
  const ChartCase cases[] = {
      // On a boundary the cursor's own slot has no closed minute yet.
      {"boundary", on_day(12), 3, 0, {on_day(10), on_day(11)}, false},
      {"partial_last", on_day(12, 30), 3, 0, {on_day(10), on_day(11), on_day(12)}, false},
      {"zero_is_the_own_slot", on_day(12, 30), 0, 0, {on_day(12)}, false},
      {"zero_on_a_boundary", on_day(12), 0, 0, {}, false},
      {"cut_at_the_listing", on_day(12, 30), 10, on_day(10, 20), {on_day(10), on_day(11), on_day(12)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SessionRig rig;
    rig.store_minutes(on_day(8), on_day(13));
    rig.cover("tf:3600000:binance", on_day(0), on_day(13));
    const auto id = rig.add_session(c.cursor, {.onboard_ms = c.onboard});
    const auto chart = rig.run(bt_get_chart(rig.state, {.session_id = id, .tf = sim::Tf::h1, .bars = c.bars}));
    ASSERT_TRUE(chart) << chart.error();
    std::vector<std::int64_t> times;
    for (const auto& bar : chart->bars) {
      // Bars carry seconds, the expected times milliseconds.
      times.push_back(bar.time * 1000);
    }
    EXPECT_EQ(times, c.want_times_ms);
    EXPECT_EQ(chart->exhausted, c.want_exhausted);
    EXPECT_EQ(chart->cursor_time, c.cursor / 1000);
    // The first stored minute, 08:00, closes at 100, so 12:29, 269 minutes later, closes at
    // 102.69.
    if (c.name == "partial_last") {
      // The bar in progress closes with the minute 12:29.
      EXPECT_DOUBLE_EQ(chart->bars.back().close, 100 + (4 * 60 + 29) * 0.01);
    }
  }
}

// Blind: times on the disguised clock, prices scaled, the volume as it was.
TEST(Chart, BlindBarsAreDisguised) {
  testing::SessionRig rig;
  rig.store_minutes(on_day(8), on_day(13));
  rig.cover("tf:3600000:binance", on_day(0), on_day(13));
  const auto plain = rig.add_session(on_day(12, 30));
  // The offset is 1000 days in seconds, the unit of a bar's time.
  const auto blind =
      rig.add_session(on_day(12, 30), {.blind = true, .price_scale = 2.5, .time_offset_s = 86'400 * 1000});
  const auto real = rig.run(bt_get_chart(rig.state, {.session_id = plain, .tf = sim::Tf::h1, .bars = 3})).value();
  const auto shown = rig.run(bt_get_chart(rig.state, {.session_id = blind, .tf = sim::Tf::h1, .bars = 3})).value();
  ASSERT_EQ(real.bars.size(), shown.bars.size());
  for (std::size_t i = 0; i < real.bars.size(); ++i) {
    EXPECT_EQ(shown.bars[i].time, real.bars[i].time + 86'400 * 1000);
    EXPECT_DOUBLE_EQ(shown.bars[i].high, real.bars[i].high * 2.5);
    EXPECT_DOUBLE_EQ(shown.bars[i].low, real.bars[i].low * 2.5);
    EXPECT_DOUBLE_EQ(shown.bars[i].volume, real.bars[i].volume);
  }
  // The cursor stands at 12:30, yet the label gives away neither that time nor a date.
  EXPECT_EQ(shown.cursor_label, "T+0d 00:00");
  EXPECT_EQ(rig.run(bt_get_chart(rig.state, {.session_id = 9})).error(), "unknown session");
}

}  // namespace kestrune::bt::chart_test
