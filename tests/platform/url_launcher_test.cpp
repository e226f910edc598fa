// The real link launcher, with a stand-in program in place of the desktop's handler.
#include "platform/url_launcher.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

namespace kestrune::platform {
namespace {

namespace fs = std::filesystem;

class UrlLauncherTest : public ::testing::Test {
protected:
  UrlLauncherTest() {
    folder = fs::temp_directory_path() / fmt::format("kestrune-url-{}", ::getpid());
    fs::create_directories(folder);
    fifo = folder / "args";
    ::mkfifo(fifo.c_str(), 0600);
    program = folder / "fake-open";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << fifo.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  ~UrlLauncherTest() override { fs::remove_all(folder); }

  // What the stand-in program wrote: it opens the pipe, so reading waits for it instead of for a timer.
  std::string arguments_seen() {
    auto reader = std::async(std::launch::async, [this] {
      std::ifstream in(fifo);
      return std::string(std::istreambuf_iterator<char>(in), {});
    });
    if (reader.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::ofstream unblock(fifo);  // lets the reader finish so the test can end
      return "<program did not run>";
    }
    return reader.get();
  }

  fs::path folder, fifo, program;
};

TEST_F(UrlLauncherTest, LinkIsOneArgumentAndNothingIsInterpreted) {
  XdgUrlLauncher launcher(program.string());
  const std::string url = "https://example.com/a b?c=1&d=$(touch pwned);e='f'|g";
  ASSERT_TRUE(launcher.open(url));
  EXPECT_EQ(arguments_seen(), "1|" + url);
}

TEST_F(UrlLauncherTest, MissingProgramIsAnError) {
  XdgUrlLauncher launcher((folder / "no-such-program").string());
  auto opened = launcher.open("https://x");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), fmt::format("cannot start {}: No such file or directory", (folder / "no-such-program").string()));
}

}  // namespace
}  // namespace kestrune::platform
