#include "support/display.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace kestrune::testing {

std::optional<RerunOutcome> rerun_under_xvfb() {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    return std::nullopt;
  }
  const char* xvfb_run = "/usr/bin/xvfb-run";
  if (::access(xvfb_run, X_OK) != 0) {
    return RerunOutcome::no_xvfb;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Parallel tests each start their own server: searching from a number of this process's own keeps two
  // searches from picking the same free display at the same moment.
  const std::string first_display = std::to_string(100 + ::getpid() % 20000);
  std::vector<std::string> args{xvfb_run, "-a", "-n", first_display, "-s", "-screen 0 1920x1080x24", self.string(), filter};
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  // The child runs one named test: under the parent's shard variables it would run none in every shard but the
  // first, and pass.
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view name(*entry, std::strcspn(*entry, "="));
    if (name != "GTEST_TOTAL_SHARDS" && name != "GTEST_SHARD_INDEX") {
      env.push_back(*entry);
    }
  }
  env.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, xvfb_run, nullptr, nullptr, argv.data(), env.data()) != 0) {
    return RerunOutcome::failed;
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? RerunOutcome::passed : RerunOutcome::failed;
}

}  // namespace kestrune::testing
