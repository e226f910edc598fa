// The program's update side: the version it reports, what a build without a key says, and where progress goes.
#include "app/process_update_shell.hpp"

#include <gtest/gtest.h>

namespace kestrune::app {
namespace {

TEST(ProcessUpdateShell, ProgressGoesToTheWebViewOnceBound) {
  int restarts = 0;
  ProcessUpdateShell shell(AppConfig{}, std::filesystem::path("/opt/kestrune/kestrune"), [&restarts] { ++restarts; });
  EXPECT_EQ(shell.current_version(), "0.2.2");
  // Before the window exists, and when headless, progress is dropped.
  shell.emit_to_web_view("update-progress", R"({"done":true})");
  std::vector<std::pair<std::string, std::string>> web_view;
  shell.bind_web_view([&web_view](std::string event, std::string payload) {
    web_view.emplace_back(std::move(event), std::move(payload));
  });
  shell.emit_to_web_view("update-progress", R"({"got":5,"total":null})");
  EXPECT_EQ(web_view, (std::vector<std::pair<std::string, std::string>>{{"update-progress", R"({"got":5,"total":null})"}}));
  shell.restart();
  EXPECT_EQ(restarts, 1);
}

TEST(ProcessUpdateShell, WhatStopsTheUpdaterIsItsAnswer) {
  const AppConfig keyless{.updater = {.manifest_url = "https://kestrune.app/downloads/latest.json"}};
  ProcessUpdateShell without_key(keyless, std::filesystem::path("/opt/kestrune/kestrune"), [] {});
  EXPECT_EQ(without_key.obtain_updater().error(), "this build has no update key, so it cannot update itself");
  ProcessUpdateShell without_path(keyless, std::unexpected(std::string("cannot read /proc/self/exe: No such file")), [] {});
  EXPECT_EQ(without_path.obtain_updater().error(), "cannot read /proc/self/exe: No such file");
}

}  // namespace
}  // namespace kestrune::app
