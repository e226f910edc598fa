/*
 * Checks the health report a hub gives on request and sends as "health" events: its stream lines,
 * the throttled flag of each venue, and the state of the store. The tests drive the hub into a
 * state, by trades, a rate limit answer or a failing disk, and compare the report before and
 * after. Time moves only as the rig is advanced or run, which lets them check timestamps and pause
 * ends exactly.
 */
#include <gtest/gtest.h>

#include "fakes/fake_server.hpp"
#include "hub/hub.hpp"
#include "hub/hub_rig.hpp"
#include "net/net_overrides.hpp"
#include "net/runtime/clock.hpp"
#include "support/faulty_vfs.hpp"

#include <sqlite3.h>

namespace kestrune::hub {
namespace {

using namespace std::chrono_literals;
using testing::HubRig;
using testing::RigLimiterTime;
using types::VenueId;

// Turns the report's "throttled" array into a map from venue name to flag, so a test can look up
// one venue or count the flags that are set.
std::map<std::string, bool> throttled(const boost::json::value& health) {
  std::map<std::string, bool> venues;
  for (const auto& entry : health.at("throttled").as_array()) {
    venues[std::string(entry.at("exchange").as_string())] = entry.at("throttled").as_bool();
  }
  return venues;
}

TEST(HubHealth, RightAfterStartNoStreamsAndEveryVenueListed) {
  HubRig rig;
  auto& hub = rig.start();
  const auto health = hub.health();
  EXPECT_TRUE(health.at("streams").as_array().empty());
  const auto& venues = health.at("throttled").as_array();
  ASSERT_EQ(venues.size(), 8U);
  // The report must list the venues in the order of all_venues, not just contain them.
  for (std::size_t index = 0; index < venues.size(); ++index) {
    EXPECT_EQ(venues[index].at("exchange").as_string(), types::venue_name(types::all_venues[index]));
    EXPECT_FALSE(venues[index].at("throttled").as_bool());
  }
  EXPECT_EQ(health.at("writer_dropped").to_number<std::uint64_t>(), 0U);
  EXPECT_EQ(health.at("store"),
            (boost::json::object{{"state", "writing"}, {"reason", ""}, {"trades_lost", 0}, {"since", nullptr}}));
  EXPECT_EQ(health.at("ts").as_int64(), rig.now_ms());
  // The first "health" event goes out at once, and carries the same report.
  ASSERT_TRUE(rig.run_until([&] { return !rig.events().of("health").empty(); }, 1ms));
  const auto events = rig.events().of("health");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_TRUE(events[0].at("streams").as_array().empty());
}

TEST(HubHealth, StreamLinesAppearAndLeaveWithTheSymbol) {
  HubRig rig;
  auto& hub = rig.start();
  ASSERT_TRUE(rig.run(hub.add_symbol("BTCUSDT")));
  // The state is "live" only after a trade has come in as live, so one is fed before the report is
  // read.
  hub.ingest_trade(testing::trade("BTCUSDT", rig.now_ms(), 1), /*live=*/true);
  const auto lines = hub.health().at("streams").as_array();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].at("symbol").as_string(), "BTCUSDT");
  EXPECT_EQ(lines[0].at("state").as_string(), "live");
  hub.remove_symbol("BTCUSDT");
  EXPECT_TRUE(hub.health().at("streams").as_array().empty());
}

// A 429 from bybit pauses its bucket: bybit shows throttled until the pause ends, the others never.
TEST(HubHealth, ARateLimitAnswerThrottlesThatVenueUntilThePauseEnds) {
  fakes::FakeServer fake({.hosts = {"api.bybit.com"}});
  // Set before the hub exists, so its requests to bybit reach the fake server.
  net::set_net_overrides(fake.overrides_for({"api.bybit.com:443"}));
  std::atomic<int> answered{0};
  fake.on("/v5/market/time", [&](const net::ServerRequest&) {
    // Only the first request is refused, with a pause of 5 s; a later one gets a 200.
    return ++answered == 1 ? fakes::FakeReply{.status = 429, .headers = {{"retry-after", "5"}}, .body = "{}"}
                           : fakes::FakeReply{.status = 200, .body = "{}"};
  });
  {
    // The inner block destroys the rig and its hub before the overrides are cleared below.
    HubRig rig;
    auto options = rig.options();
    // The limiter reads the rig's wall time, so advancing the rig is what runs the pause down.
    options.limiter.time = std::make_shared<RigLimiterTime>(rig.wall());
    auto& hub = rig.start(std::move(options));
    auto request = net::spawn(rig.executor(), hub.limiter()->get(VenueId::bybit, "https://api.bybit.com/v5/market/time", 1));
    // The count rises before the 429 has travelled back, so the wait also needs the limiter to
    // show the budget as out.
    ASSERT_TRUE(rig.wait_for([&] { return answered.load() == 1 && hub.limiter()->budget_out(VenueId::bybit); }));
    auto venues = throttled(hub.health());
    EXPECT_TRUE(venues.at("bybit"));
    // Bybit is already known to be set, so a count of 1 means no other venue is.
    EXPECT_EQ(std::ranges::count_if(venues, [](const auto& venue) { return venue.second; }), 1);

    // 4.99 s lies inside the 5 s pause; the 20 ms after it bring the total to 5.01 s, past its
    // end.
    rig.advance(4990ms, 10ms);
    EXPECT_TRUE(throttled(hub.health()).at("bybit"));
    rig.advance(20ms);
    EXPECT_FALSE(throttled(hub.health()).at("bybit"));
    ASSERT_TRUE(rig.wait_for([&] { return request.is_finished(); }));
  }
  net::set_net_overrides({});
}

// A full disk is a state of the store the page hears of when it begins, with what was lost and why, and again
// when writing resumes; the lost trades stay counted.
TEST(HubHealth, TheStoreLosingTradesIsToldAtOnceAndWhenWritingResumes) {
  // Installed before the rig starts, so the hub's store is opened through it.
  kestrune::testing::install_faulty_vfs();
  HubRig rig{testing::silent_streams()};
  auto& hub = rig.start();
  ASSERT_TRUE(rig.run(hub.add_symbol("BTCUSDT")));
  rig.advance(1s, 10ms);
  // Drops the report sent at the start. The next timed one is 300 s away, so an event seen within
  // the 1 s waits below comes from the change of state.
  rig.events().clear();
  // The store part of the latest "health" event since the last clear, or nothing if none was sent.
  const auto store_state = [&]() -> std::optional<boost::json::value> {
    const auto told = rig.events().of("health");
    if (told.empty()) {
      return std::nullopt;
    }
    return told.back().at("store");
  };
  // Armed only once the symbol is added, so that the write to fail is the one holding the trade.
  kestrune::testing::arm_file_fault({.fail_at = 1, .error = SQLITE_FULL, .persistent = true});
  hub.ingest_trade(testing::trade("BTCUSDT", rig.now_ms(), 1), /*live=*/true);
  // Makes the writer try the batch now; the rig's time has not moved since, so lost_at must equal
  // the reported "since".
  hub.store()->flush_writer();
  const auto lost_at = rig.now_ms();
  ASSERT_TRUE(rig.run_until([&] { return store_state().has_value(); }, 1s));
  kestrune::testing::disarm_file_fault();
  const auto losing = *store_state();
  EXPECT_EQ(losing.at("state"), "losing trades");
  EXPECT_EQ(losing.at("trades_lost"), 1);
  EXPECT_EQ(losing.at("reason"), "a batch of 1 trades was not stored: database or disk is full");
  EXPECT_EQ(losing.at("since"), lost_at);
  EXPECT_EQ(hub.health().at("writer_dropped"), 1);

  rig.events().clear();
  // With the fault gone this trade is stored, which ends the losing state: the reason empties and
  // "since" returns to null.
  hub.ingest_trade(testing::trade("BTCUSDT", rig.now_ms(), 2), /*live=*/true);
  hub.store()->flush_writer();
  ASSERT_TRUE(rig.run_until([&] { return store_state().has_value(); }, 1s));
  EXPECT_EQ(*store_state(),
            (boost::json::object{{"state", "writing"}, {"reason", ""}, {"trades_lost", 1}, {"since", nullptr}}));
}

}  // namespace
}  // namespace kestrune::hub
