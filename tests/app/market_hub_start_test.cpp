#include <future>

#include <gtest/gtest.h>

#include "app/control_runtime.hpp"
#include "app/store_trouble.hpp"
#include "commands/analyzer_commands.hpp"
#include "dispatch/state_registry.hpp"
#include "hub/hub.hpp"
#include "net/runtime/runtime.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::app {
namespace {

boost::asio::awaitable<void> stop_hub(std::shared_ptr<hub::Hub> hub, std::shared_ptr<std::promise<void>> stopped) {
  co_await hub->stop();
  stopped->set_value();
}

class MarketHubStart : public ::testing::Test {
protected:
  MarketHubStart() { runtime.start(); }

  net::Runtime runtime{{.worker_threads = 2, .blocking_threads = 1}};
  dispatch::StateRegistry states;
  Application app{.runtime = &runtime, .states = &states};
  kestrune::testing::TempDir dir;
};

// Start-up builds the hub over the data folder's market store and registers it as the commands' `h`, and the
// analyzer over the data folder's "analyzer".
TEST_F(MarketHubStart, BuildsTheHubAndRegistersIt) {
  auto started = start_market_hub(app, dir.path(), {});
  ASSERT_TRUE(started.has_value()) << started.error();
  auto hub = *started;
  ASSERT_TRUE(hub);
  EXPECT_EQ(states.find<hub::Hub>(), hub);
  const auto analyzer = states.find<commands::AnalyzerHome>();
  ASSERT_TRUE(analyzer);
  EXPECT_EQ((*analyzer)->folder(), dir.path() / "analyzer");
  EXPECT_TRUE(std::filesystem::exists(dir / "tallowmere.db"));
  EXPECT_EQ((*states.find<StoreTrouble>())->reason, std::nullopt);
  auto stopped = std::make_shared<std::promise<void>>();
  runtime.spawn(stop_hub(hub, stopped));
  EXPECT_EQ(stopped->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A hub that cannot be built leaves `h` unregistered; the program goes on.
TEST_F(MarketHubStart, AHubThatCannotBeBuiltIsLeftOut) {
  kestrune::testing::write_text(dir / "file", "x");
  const auto refused = start_market_hub(app, dir / "file" / "data", {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("market hub not started: cannot create the data folder ")) << refused.error();
  EXPECT_FALSE(states.find<hub::Hub>());
  // The store is not what failed: the page offers no fresh one.
  EXPECT_EQ((*states.find<StoreTrouble>())->reason, std::nullopt);
  // Without a runtime there is nothing to build it on.
  EXPECT_FALSE(start_market_hub(Application{.states = &states}, dir.path(), {}).has_value());
}

// A store that cannot be opened is the trouble the page is told of, with the file to move aside.
TEST_F(MarketHubStart, AStoreThatCannotBeOpenedIsKeptForThePage) {
  kestrune::testing::write_text(dir / "tallowmere.db", std::string(4096, 'x'));
  const auto refused = start_market_hub(app, dir.path(), {});
  ASSERT_FALSE(refused.has_value());
  const auto trouble = states.find<StoreTrouble>();
  ASSERT_TRUE(trouble);
  EXPECT_EQ((*trouble)->file, dir / "tallowmere.db");
  EXPECT_EQ((*trouble)->reason, "cannot open the market store " + (dir / "tallowmere.db").string() +
                                    ": file is not a database");
  EXPECT_EQ(refused.error(), "market hub not started: " + *(*trouble)->reason);
}

}  // namespace
}  // namespace kestrune::app
