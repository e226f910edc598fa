// The data panel command over the trainer's state: which sessions get a card, what a failed download adds to
// it, that a cancel of the loading commands leaves it running, and what a blind session's card hides.
#include "bt/commands/panel.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "bt/commands/small_commands.hpp"
#include "bt/db/series.hpp"
#include "bt/offline_scope.hpp"
#include "bt/session_rig.hpp"
#include "fakes/coin_sources_fake.hpp"

namespace kestrune::bt::panel_command_test {

using testing::on_day;

struct PanelRig : testing::SessionRig {
  // The CoinGecko route and its certificate go into a copy of the overrides already in force, so
  // those are installed again along with them. The member coins is built before this body runs,
  // which is why it can be asked for its overrides here.
  PanelRig() {
    auto overrides = *net::current_net_overrides();
    const auto coin_hosts = coins.overrides();
    overrides.connect_to["api.coingecko.com:443"] = coin_hosts.connect_to.at("api.coingecko.com:443");
    overrides.extra_ca_pem += coin_hosts.extra_ca_pem;
    net::set_net_overrides(std::move(overrides));
  }
  std::uint64_t add(std::string mode, std::string source, Session extra = {}) {
    extra.mode = std::move(mode);
    const auto id = add_session(on_day(10), extra);
    // The source is written into the stored session after add_session made it, under the state's
    // sessions_mutex. at() throws if the id is not in the map.
    const std::lock_guard lock(state->sessions_mutex);
    state->sessions.at(id).source = std::move(source);
    return id;
  }
  std::size_t requests() { return binance.server().requests().size() + bitunix.sent() + coins.total(); }

  fakes::CoinSourcesFake coins;
};

TEST(PanelCommand, WhichSessionsGetACard) {
  struct Case {
    const char* name;
    std::string mode;
    std::string source;
    // Empty means a full card is wanted; a text means a refusal with no rows.
    std::optional<std::string> want_reason;
  };
  const Case cases[] = {
      {"a majors session", "majors", "binance", std::string(panel_majors_refusal)},
      {"a Bitunix-only small cap", "shitcoins", "bitunix", std::string(panel_bitunix_refusal)},
      {"a small cap on Binance", "shitcoins", "binance", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRig rig;
    const OfflineScope offline;  // the card is made from what is stored
    const auto id = rig.add(c.mode, c.source);
    const auto card = rig.run(bt_get_panel(rig.state, id));
    // A refusal is still a successful answer: the card itself says it is not available and carries
    // the reason.
    ASSERT_TRUE(card) << card.error();
    EXPECT_EQ(card->available, !c.want_reason);
    EXPECT_EQ(card->reason, c.want_reason);
    EXPECT_EQ(card->rows.size(), c.want_reason ? 0u : 22u);
    EXPECT_EQ(rig.requests(), 0u);
  }
}

TEST(PanelCommand, AnUnknownSession) {
  PanelRig rig;
  const auto card = rig.run(bt_get_panel(rig.state, 99));
  ASSERT_FALSE(card);
  EXPECT_EQ(card.error(), "unknown session");
  EXPECT_EQ(rig.requests(), 0u);
}

TEST(PanelCommand, AReadThatFailsIsTheAnswer) {
  PanelRig rig;
  const OfflineScope offline;
  const auto id = rig.add("shitcoins", "binance");
  // With the network off no download can be what fails, so the error has to come from the dropped
  // table, which SQLite names in its message.
  rig.state->db->step([](db::Connection& conn) { conn.db().exec("DROP TABLE price_1m"); });
  const auto card = rig.run(bt_get_panel(rig.state, id));
  ASSERT_FALSE(card);
  EXPECT_NE(card.error().find("price_1m"), std::string::npos) << card.error();
}

// Two series fail; their lines follow the snapshot's own warnings, in the download's order. A cancel of the
// loading commands on the way changes nothing.
TEST(PanelCommand, FailedDownloadsBecomeWarningsAndACancelLeavesItRunning) {
  PanelRig rig;
  // Only the daily klines get this reply. It is valid JSON, but an object where a list of candles
  // is expected, so it is the reading of the body that fails. Other intervals do not match the
  // predicate.
  rig.binance.script_matching(
      "/fapi/v1/klines",
      [](const net::ServerRequest& request) { return fakes::query_value(request, "interval") == "1d"; },
      {fakes::FakeReply{.body = "{}"}});
  rig.coins.fail("/api/v3/search", 400);
  const auto id = rig.add("shitcoins", "binance");
  auto panel = net::spawn(rig.executor(), bt_get_panel(rig.state, id));
  // The cancel has to land while the download is under way; sent before the first request it would
  // prove little.
  ASSERT_TRUE(rig.wait_for([&] { return rig.binance.server().requests().size() > 0; }));
  bt_cancel_load(*rig.state);
  // Each step waits for the task to finish or park, then moves the clock by one second. The bound
  // of 3600 steps, one virtual hour, turns a hang into a failed check below.
  for (int step = 0; step < 3600 && !panel.is_finished(); ++step) {
    rig.wait_for([&] { return panel.is_finished() || rig.parked(); });
    if (!panel.is_finished()) {
      rig.advance(std::chrono::seconds(1), std::chrono::milliseconds(100));
    }
  }
  ASSERT_TRUE(panel.is_finished());
  std::lock_guard lock(panel.state()->mutex);
  auto answer = panel.state()->take();
  // Two layers are checked: that the task left a result at all, then that the command succeeded.
  ASSERT_TRUE(answer);
  ASSERT_TRUE(*answer) << answer->error();
  const auto& warnings = (*answer)->warnings;
  // The three are counted from the end, since the snapshot may put other warnings before them.
  ASSERT_GE(warnings.size(), 3u);
  EXPECT_EQ(warnings[warnings.size() - 3], "CoinGecko: no data");
  EXPECT_EQ(warnings[warnings.size() - 2], "fetch failed: futures daily: unexpected klines response: {}");
  EXPECT_TRUE(warnings.back().starts_with("fetch failed: CoinGecko: ")) << warnings.back();
  EXPECT_TRUE((*answer)->available);
}

TEST(PanelCommand, ABlindCardScalesThePriceAndHidesTheAthUntilTheDecision) {
  PanelRig rig;
  const OfflineScope offline;
  std::vector<Candle> minutes;
  // One day of minutes up to on_day(10) gives a price of 100, shown as 100 × 2.5 = $250. The daily
  // high of 125 lies weeks earlier, so the distance is (100 − 125) / 125 = −20%.
  for (auto t = on_day(9); t < on_day(10); t += types::minute_ms) {
    minutes.push_back(testing::flat_minute(t, 100, 99));
  }
  rig.state->db->step([&](db::Connection& conn) {
    ASSERT_TRUE(db::store_1m_candles(conn, "BTCUSDT", "binance", minutes));
    ASSERT_TRUE(db::store_1d_candles(conn, "BTCUSDT", "binance_1d",
                                     std::vector<db::DailyCandle>{{.open_time = on_day(-48), .h = 125, .qv = 1}}));
  });
  struct Case {
    const char* name;
    bool blind;
    bool finished;
    std::string want_price;
    std::string want_ath;
  };
  // All three cases share the scale, so blind and finished alone decide what the ATH row shows. In
  // dollars beside its distance, the ATH would give away the unscaled price: 125 × 0.8 = 100.
  const Case cases[] = {
      {"blind", true, false, "$250", "(-20.00%)"},
      {"blind and decided", true, true, "$250", "$125 (-20.00%)"},
      {"open", false, false, "$250", "$125 (-20.00%)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = rig.add("shitcoins", "binance", {.blind = c.blind, .price_scale = 2.5, .finished = c.finished});
    const auto card = rig.run(bt_get_panel(rig.state, id));
    ASSERT_TRUE(card) << card.error();
    EXPECT_EQ(card->price, c.want_price);
    EXPECT_EQ(card->rows.at(21).value, c.want_ath);
  }
}

}  // namespace kestrune::bt::panel_command_test
