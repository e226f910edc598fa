#include "platform/url_launcher.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace kestrune::platform {

XdgUrlLauncher::XdgUrlLauncher(std::string program) : program_(std::move(program)) {}

std::expected<void, std::string> XdgUrlLauncher::open(const std::string& url) {
  std::string program = program_;
  std::string link = url;
  std::vector<char*> argv{program.data(), link.data(), nullptr};
  pid_t child = 0;
  int failed = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (failed != 0) {
    return std::unexpected(fmt::format("cannot start {}: {}", program_, std::error_code(failed, std::system_category()).message()));
  }
  // The handler is not waited for, but it is reaped when it ends so that it leaves no zombie behind.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace kestrune::platform
