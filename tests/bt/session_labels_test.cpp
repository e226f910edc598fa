/*
 * Pins what the trader is shown about time and how far a session may run. Labels hide the date
 * while a blind session is unfinished, the blind draw moves the displayed start to another day and
 * scales prices, and the horizon comes from a stored setting cut off by the clock. The horizon
 * tests open a database in a temporary directory; the label and draw tests need none.
 */
#include <cmath>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "bt/db/connection.hpp"
#include "bt/db/settings.hpp"
#include "bt/state/blind.hpp"
#include "bt/state/horizon.hpp"
#include "bt/state/session.hpp"
#include "support/temp_dir.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt::session_labels_test {


// Lies on a whole minute, which the label cases and the horizon cut below rely on.
constexpr std::int64_t start_ms = 1'700'000'040'000;  // 2023-11-14 22:14 UTC

struct LabelCase {
  std::string_view name;
  bool blind;
  bool finished;
  std::int64_t cursor_from_start_ms;
  std::string_view want;
};

// Blind labels count whole minutes from the start: 26 h 05 min is 1565 minutes, one day and 125
// minutes, so T+1d 02:05. Dates also drop the seconds, so 59'999 ms still shows 22:14.
const LabelCase label_cases[] = {
    {"blind_start", true, false, 0, "T+0d 00:00"},
    {"blind_90_minutes", true, false, 90 * types::minute_ms, "T+0d 01:30"},
    {"blind_26h05", true, false, (26 * 60 + 5) * types::minute_ms, "T+1d 02:05"},
    // Less than a minute before the start has not begun to count back.
    {"blind_just_before", true, false, -59'999, "T+0d 00:00"},
    {"blind_a_minute_before", true, false, -types::minute_ms, "T-0d 00:01"},
    {"blind_many_days", true, false, 1000LL * 1440 * types::minute_ms, "T+1000d 00:00"},
    {"finished_shows_the_date", true, true, 90 * types::minute_ms, "2023-11-14 23:44 UTC"},
    {"normal_shows_the_date", false, false, 59'999, "2023-11-14 22:14 UTC"},
};

TEST(CursorLabel, Table) {
  for (const auto& c : label_cases) {
    SCOPED_TRACE(c.name);
    const Session session{.start_ms = start_ms, .blind = c.blind, .finished = c.finished};
    EXPECT_EQ(cursor_label(session, start_ms + c.cursor_from_start_ms), c.want);
  }
  EXPECT_EQ(utc_label(0), "1970-01-01 00:00 UTC");
}

TEST(BlindDraw, ThousandDraws) {
  std::mt19937_64 random(7);
  int below_one = 0;
  for (int draw = 0; draw < 1000; ++draw) {
    const auto blind = draw_blind(start_ms, random);
    const double f = blind.price_scale;
    // The gap between 0.6 and 1.7 keeps the scale well away from 1, where prices would appear
    // unchanged.
    EXPECT_TRUE((f >= 0.15 && f < 0.6) || (f >= 1.7 && f < 7.0)) << f;
    below_one += f < 1 ? 1 : 0;
    EXPECT_EQ(blind.base_time_s() % 86400, 0);
    // Days are counted from 1970-01-01, so the range runs from 2003-01-01 to 2035-09-16.
    EXPECT_GE(blind.day, 12053);
    EXPECT_LE(blind.day, 23999);
    // The displayed start lies on the drawn day at the real start's time of day.
    const auto shown_s = start_ms / 1000 + blind.time_offset_s;
    EXPECT_EQ(shown_s / 86400, blind.day);
    EXPECT_EQ(shown_s % 86400, start_ms / 1000 % 86400);
  }
  // With even odds, 1000 draws have a standard deviation of about 16, so 70 either side of 500
  // leaves over four of them.
  EXPECT_GT(below_one, 430);
  EXPECT_LT(below_one, 570);
}

struct HorizonCase {
  std::string_view name;
  std::optional<std::string_view> stored;  // JSON text; none: no row
  std::int64_t want_days;
};

// Integers are clamped to 1 through 60, so 0 and -3 give 1 and 90 gives 60. Anything not held as a
// signed 64-bit integer falls back to 14, even 7.0.
const HorizonCase horizon_cases[] = {
    {"absent", std::nullopt, 14}, {"zero", "0", 1},         {"one", "1", 1},       {"seven", "7", 7},
    {"ninety", "90", 60},         {"fraction", "7.5", 14},  {"text", R"("7")", 14}, {"float_whole", "7.0", 14},
    {"beyond_i64", "9223372036854775808", 14},              {"negative", "-3", 1},
};

TEST(HorizonDays, Table) {
  for (const auto& c : horizon_cases) {
    SCOPED_TRACE(c.name);
    kestrune::testing::TempDir dir;
    auto conn = db::open(dir / "replay.sqlite").value();
    if (c.stored) {
      ASSERT_TRUE(db::set_setting(conn, "horizon_days", boost::json::parse(*c.stored)));
    }
    EXPECT_EQ(horizon_days(conn), c.want_days);
  }
}

// The horizon never reaches into the running minute.
TEST(HorizonEnd, CutAtTheRunningMinute) {
  kestrune::testing::TempDir dir;
  auto conn = db::open(dir / "replay.sqlite").value();
  const types::ManualClock clock(start_ms + 5 * types::day_ms + 30'500);
  // The default 14 days would end after the clock, so the end is the clock's minute with its 30.5
  // s dropped.
  EXPECT_EQ(horizon_end(conn, start_ms, clock), start_ms + 5 * types::day_ms);
  // Here 14 days from the start end six days before start_ms, well before the clock, so nothing is
  // cut.
  EXPECT_EQ(horizon_end(conn, start_ms - 20 * types::day_ms, clock), start_ms - 6 * types::day_ms);
}

}  // namespace kestrune::bt::session_labels_test
