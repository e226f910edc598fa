#include <cstdlib>

#include <gtest/gtest.h>

#include "app/control_runtime.hpp"
#include "bt/offline.hpp"
#include "bt/state/app_state.hpp"
#include "dispatch/state_registry.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::app {
namespace {

// KESTRUNE_BT_DB for one test, unset again after it, also when the test fails midway.
struct BtDbVariable {
  explicit BtDbVariable(const std::filesystem::path& path) { ::setenv("KESTRUNE_BT_DB", path.c_str(), 1); }
  ~BtDbVariable() { ::unsetenv("KESTRUNE_BT_DB"); }
};

class TrainerStateStart : public ::testing::Test {
protected:
  dispatch::StateRegistry states;
  Application app{.states = &states};
  kestrune::testing::TempDir dir;
};

// Start-up builds the trainer's state over the database the variable names and registers it as `state`.
TEST_F(TrainerStateStart, RegistersTheStateOverTheNamedDatabase) {
  const BtDbVariable variable(dir / "named.sqlite");
  ASSERT_TRUE(start_trainer_state(app, dir / "data", {}));
  const auto state = states.find<bt::AppState>();
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)->db_path, dir / "named.sqlite");
  EXPECT_TRUE(std::filesystem::exists(dir / "named.sqlite"));
  EXPECT_EQ((*state)->next_session_id.load(), 1U);
  EXPECT_EQ((*state)->session(1).error(), "unknown session");
}

// A database that cannot be opened fails the start with SQLite's text, and nothing is registered.
TEST_F(TrainerStateStart, AnUnopenableDatabaseFailsTheStart) {
  std::filesystem::create_directories(dir / "folder.sqlite");
  const BtDbVariable variable(dir / "folder.sqlite");
  const auto refused = start_trainer_state(app, dir / "data", {});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("unable to open database file"), std::string::npos) << refused.error();
  EXPECT_FALSE(states.find<bt::AppState>());
}

}  // namespace
}  // namespace kestrune::app
