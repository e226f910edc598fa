// The real command table over a hub rig: task commands run on the hub's runtime, so bodies that wait on the hub
// (adding a symbol, its REST reads) complete as they do in the program.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "hub/hub_rig.hpp"
#include "support/command_harness.hpp"

namespace kestrune::commands::testing {

// Task commands spawned on the rig's runtime, run until answered in real time.
inline kestrune::testing::TaskRuntime rig_runtime(hub::testing::HubRig& rig) {
  return kestrune::testing::TaskRuntime{
      .spawn = [&rig](boost::asio::awaitable<void> work) {
        boost::asio::co_spawn(rig.executor(), std::move(work), boost::asio::detached);
      },
      .run_until = [&rig](const std::function<bool()>& done, std::chrono::milliseconds limit) {
        rig.wait_for(done, limit);
      },
  };
}

// A reply object's member names, sorted.
inline std::vector<std::string> keys_of(const boost::json::value& reply) {
  std::vector<std::string> keys;
  for (const auto& member : reply.as_object()) {
    keys.emplace_back(member.key());
  }
  std::ranges::sort(keys);
  return keys;
}

class HubCommands : public ::testing::Test {
protected:
  HubCommands() {
    rig.start();
    harness.manage_hub(rig.hub_handle());
  }

  // The reply as text: its JSON, or "error: " and the message.
  std::string call(std::string_view name, boost::json::value payload = boost::json::object{}) {
    return kestrune::testing::reply_text(harness.call(name, std::move(payload)));
  }
  // The reply's JSON; a failed call fails the test and reads as null.
  boost::json::value value(std::string_view name, boost::json::value payload = boost::json::object{}) {
    auto reply = harness.call(name, std::move(payload));
    EXPECT_TRUE(reply) << name << ": " << reply.error();
    return reply ? boost::json::parse(reply->flatten()) : boost::json::value();
  }
  void watch(const std::string& symbol) {
    auto added = rig.run(rig.hub().add_symbol(symbol));
    ASSERT_TRUE(added) << added.error();
  }

  hub::testing::HubRig rig;
  kestrune::testing::CommandHarness harness{app::command_table(), rig_runtime(rig)};
};

}  // namespace kestrune::commands::testing
