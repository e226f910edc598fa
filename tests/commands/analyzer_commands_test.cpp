/*
 * Drives the analyzer commands through the hub harness and checks their replies, from an empty
 * store to a run that is started and cancelled. The tests that read, export and save put finished
 * runs straight into the run folder with store_run, so they need no analysis to take place. The
 * alert test builds a run's services over the hub's own store. The last test starts a real run,
 * and there the order matters: the history fake goes up first, then come start, cancel and a wait
 * for the end.
 */
#include "commands/analyzer_commands.hpp"

#include <cstdlib>

#include <boost/json/parse.hpp>

#include "analyzer/run_store.hpp"
#include "commands/hub_commands.hpp"
#include "fakes/binance_history_fake.hpp"
#include "support/temp_dir.hpp"
#include "types/time_units.hpp"

namespace kestrune::commands {
namespace {

// Each harness registers an analyzer over a data folder of its own, and no run outlives its test.
class AnalyzerCommands : public testing::HubCommands {
protected:
  AnalyzerHome& home() { return *harness.states().find<AnalyzerHome>().value(); }

  // A stored run of one move, as a run saves it.
  void store_run(std::string_view id, std::int64_t finished) {
    const auto run = boost::json::parse(fmt::format(
        R"({{"run_id":"{}","summary":{{"run_id":"{}","finished":{}}},"moves":[{{"symbol":"BTCUSDT","dir":"up",)"
        R"("start":0,"features":{{"oi_up":true}}}}],"patterns":[],"notes":[]}})",
        id, id, finished));
    // ASSERT in a helper leaves the helper and not the test: after a failed save the test goes on
    // with the run missing.
    ASSERT_TRUE(analyzer::save_analyzer_run(home().folder(), run));
  }
};

TEST_F(AnalyzerCommands, NothingBeforeTheFirstRun) {
  EXPECT_EQ(call("analyzer_status"), "null");
  EXPECT_EQ(call("analyzer_cancel"), "null");
  EXPECT_EQ(call("analyzer_runs"), "[]");
  EXPECT_EQ(call("analyzer_run", boost::json::object{{"id", "latest"}}), "error: no stored run 'latest'");
  EXPECT_EQ(call("analyzer_export", boost::json::object{{"id", "m1"}, {"format", "csv"}}),
            "error: no stored run 'm1'");
}

TEST_F(AnalyzerCommands, StoredRunsReadAndExport) {
  // Saved out of order, so the list has to sort them: newest finish first gives m9, m7, m5.
  store_run("m5", 5);
  store_run("m9", 9);
  store_run("m7", 7);
  const auto runs = value("analyzer_runs");
  ASSERT_EQ(runs.as_array().size(), 3u);
  EXPECT_EQ(runs.as_array()[0].at("run_id"), "m9");
  EXPECT_EQ(runs.as_array()[2].at("run_id"), "m5");
  EXPECT_EQ(value("analyzer_run", boost::json::object{{"id", "latest"}}).at("run_id"), "m9");
  // Ids of a wrong shape, among them a path step and an empty text, get the same answer as a run
  // that is absent.
  for (const auto* id : {"M123", "m12a", "..", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(call("analyzer_run", boost::json::object{{"id", id}}), fmt::format("error: no stored run '{}'", id));
  }
  const auto csv = value("analyzer_export", boost::json::object{{"id", "m7"}, {"format", "csv"}});
  // The feature name ends the header and its true is written as 1; the start of 0 ms becomes the
  // epoch's first minute, and fields the run lacks stay empty between their commas.
  EXPECT_TRUE(csv.as_string().ends_with(",oi_up\nBTCUSDT,up,1970-01-01 00:00,0,,,,,,,,,,,,,,,,,,,0,1\n"));
  // Any other format is the run as indented JSON.
  const auto json = value("analyzer_export", boost::json::object{{"id", "m7"}, {"format", "xml"}});
  EXPECT_TRUE(json.as_string().starts_with("{\n  \"moves\": [\n"));
  EXPECT_EQ(boost::json::parse(json.as_string()), value("analyzer_run", boost::json::object{{"id", "m7"}}));
}

TEST_F(AnalyzerCommands, SaveWritesToTheDesktopUnderTheResolvedId) {
  store_run("m1712345678", 5);
  const kestrune::testing::TempDir data;
  // From here on this name hides the fixture's home(); store_run, being a member, still writes to
  // the run folder.
  const auto home = data.path() / "home";
  std::filesystem::create_directories(home / "Desktop");
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DESKTOP_DIR");
  ::unsetenv("XDG_CONFIG_HOME");
  const auto path = value("analyzer_save", boost::json::object{{"id", "latest"}, {"format", "csv"}});
  EXPECT_EQ(std::string(path.as_string()), (home / "Desktop" / "kestrune-moves-m1712345678.csv").string());
  EXPECT_TRUE(kestrune::testing::read_text(path.as_string().c_str()).starts_with("symbol,direction,"));
  // The format is compared with its case: CSV is not csv, so the run is written as JSON with that
  // extension.
  const auto json_path = value("analyzer_save", boost::json::object{{"id", "m1712345678"}, {"format", "CSV"}});
  EXPECT_EQ(std::string(json_path.as_string()), (home / "Desktop" / "kestrune-moves-m1712345678.json").string());
  // A newer run landed: "latest" names it, in the file's name and in what the file holds.
  store_run("m1712349999", 9);
  const auto newest = value("analyzer_save", boost::json::object{{"id", "latest"}, {"format", "json"}});
  EXPECT_EQ(std::string(newest.as_string()), (home / "Desktop" / "kestrune-moves-m1712349999.json").string());
  EXPECT_EQ(boost::json::parse(kestrune::testing::read_text(newest.as_string().c_str())).at("run_id"), "m1712349999");
  EXPECT_EQ(call("analyzer_save", boost::json::object{{"id", "m2"}, {"format", "csv"}}), "error: no stored run 'm2'");
  std::filesystem::remove_all(home / "Desktop");
  EXPECT_EQ(call("analyzer_save", boost::json::object{{"id", "latest"}, {"format", "csv"}}),
            fmt::format("error: the desktop folder '{}' does not exist", (home / "Desktop").string()));
}

// A run measures its windows against the hub's stored on-chain alerts: the symbol's within the range, and the
// count of every symbol's.
TEST_F(AnalyzerCommands, RunsReadTheStoredOnchainAlerts) {
  auto& store = rig.hub().market_store();
  // The first row counts for both reads; the second fails range on its symbol, the third fails
  // both on its kind and the last on its time. So range gives one alert and count gives two.
  store.insert_feed(1000, "onchain", "BTCUSDT", R"({"n":1})");
  store.insert_feed(2000, "onchain", "ETHUSDT", R"({"n":2})");
  store.insert_feed(3000, "news", "BTCUSDT", R"({"n":3})");
  store.insert_feed(9000, "onchain", "BTCUSDT", R"({"n":4})");
  const auto services = analyzer_run_services(rig.hub(), home().folder());
  EXPECT_EQ(services.onchain.range("BTCUSDT", 0, 5000), std::vector<std::string>{R"({"n":1})"});
  EXPECT_EQ(services.onchain.count(0, 5000), 2);
}

TEST_F(AnalyzerCommands, StartChecksSettingsAndRefusesASecondRun) {
  EXPECT_TRUE(call("analyzer_start", boost::json::object{{"params", "junk"}}).starts_with("error: bad settings: "));
  EXPECT_EQ(call("analyzer_start", boost::json::object{{"params", {{"days", 9}}}}),
            "error: days must be between 0.25 and 3");
  // The run asks the history fake, never Binance.
  const std::int64_t now = types::system_clock().now_ms();
  // Constructing the fake puts it in place, so it must precede the start and stay in scope until
  // the run has ended. Its two days cover the quarter day asked for.
  fakes::BinanceHistoryFake fake(now - 2 * types::day_ms, now);
  const auto params = boost::json::object{{"days", 0.25}, {"footprint", false}};
  const auto first = value("analyzer_start", boost::json::object{{"params", params}});
  EXPECT_EQ(first.at("already_running"), false);
  const auto second = value("analyzer_start", boost::json::object{{"params", params}});
  EXPECT_EQ(second.at("already_running"), true);
  EXPECT_EQ(second.at("run_id"), first.at("run_id"));
  EXPECT_EQ(value("analyzer_cancel").at("run_id"), first.at("run_id"));
  // Cancel may answer before the run has stopped, so the state is polled until it leaves running.
  rig.wait_for([&] { return analyzer_status(home()).at("state") != "running"; }, std::chrono::seconds(60));
  EXPECT_EQ(analyzer_status(home()).at("state"), "cancelled");
  EXPECT_EQ(call("analyzer_runs"), "[]");  // a cancelled run stores nothing
}

}  // namespace
}  // namespace kestrune::commands
