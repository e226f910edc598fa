// The executable as an end-to-end harness starts it: options, the "ready" line after the folder's files,
// and a clean stop on SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/net_overrides.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace kestrune::e2e {
namespace {

using namespace std::chrono_literals;

// Generous: the machine running the tests may be loaded.
constexpr auto process_limit = 30s;

std::filesystem::path fake_exchanges_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "e2e" / "kestrune_fake_exchanges";
}

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// One run of the program with its stdout and stderr in pipes; killed if a test leaves it running.
class FakesProcess {
public:
  explicit FakesProcess(std::vector<std::string> args) {
    int out[2];
    int err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const auto path = fake_exchanges_program().string();
    args.insert(args.begin(), path);
    std::vector<char*> argv;
    for (auto& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    stdout_ = out[0];
    stderr_ = err[0];
    // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~FakesProcess() {
    if (!exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
    ::close(stderr_);
    ::close(pidfd_);
  }
  FakesProcess(const FakesProcess&) = delete;
  FakesProcess& operator=(const FakesProcess&) = delete;

  // The first line on stdout, without its newline; none when none came within the limit.
  std::optional<std::string> first_line() {
    const auto deadline = std::chrono::steady_clock::now() + process_limit;
    std::string text;
    while (text.find('\n') == std::string::npos) {
      pollfd ready{stdout_, POLLIN, 0};
      char chunk[256];
      const auto got = ::poll(&ready, 1, remaining_ms(deadline)) == 1 ? ::read(stdout_, chunk, sizeof chunk) : -1;
      if (got <= 0) {
        return std::nullopt;
      }
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find('\n'));
  }

  void signal(int number) const { ::kill(pid_, number); }

  // The exit code once the process ended within the limit; 128 + the signal when a signal ended it.
  std::optional<int> wait_exit() {
    pollfd ended{pidfd_, POLLIN, 0};
    if (::poll(&ended, 1, remaining_ms(std::chrono::steady_clock::now() + process_limit)) != 1) {
      return std::nullopt;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
  }

  // Everything written to stderr; only once the process has ended.
  std::string stderr_text() const {
    std::string text;
    char chunk[256];
    for (ssize_t got = 0; (got = ::read(stderr_, chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
  }

private:
  pid_t pid_ = 0;
  int stdout_ = -1;
  int stderr_ = -1;
  int pidfd_ = -1;
  std::optional<int> exit_code_;
};

// "ready" comes after the folder holds what a harness reads next, and SIGTERM ends the run cleanly.
TEST(FakeExchangesProcess, ReadyAfterItsFilesAndStopsOnSigterm) {
  testing::TempDir dir;
  FakesProcess fakes({"--dir", dir.path().string(), "--trades", "5", "--interval-ms", "1", "--seed", "3"});
  ASSERT_EQ(fakes.first_line(), "ready");
  const auto overrides = net::read_net_overrides_file(dir / "net_overrides.json");
  ASSERT_TRUE(overrides) << overrides.error();
  EXPECT_TRUE(overrides->connect_to.contains("fstream.binance.com:443"));
  EXPECT_FALSE(overrides->extra_ca_pem.empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "streamed_trades.jsonl"));
  EXPECT_FALSE(testing::read_text(dir / "control_port").empty());
  fakes.signal(SIGTERM);
  EXPECT_EQ(fakes.wait_exit(), 0);
  EXPECT_EQ(fakes.stderr_text(), "");
}

// A bad command line ends the run before any file is written, saying what was wrong.
TEST(FakeExchangesProcess, BadOptionsAreRefused) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    std::string_view message;
  };
  constexpr std::string_view negative =
      "--trades, --interval-ms, --rate, --bybit-oi-ago-h and --threads cannot be negative";
  const Case cases[] = {
      {"no_dir", {"--trades", "5"}, "--dir is required"},
      {"not_a_number", {"--dir", "/tmp", "--trades", "many"}, "option '--trades' takes a number, not 'many'"},
      {"negative", {"--dir", "/tmp", "--interval-ms", "-1"}, negative},
      {"negative_rate", {"--dir", "/tmp", "--rate", "-5"}, negative},
      {"negative_oi_age", {"--dir", "/tmp", "--bybit-oi-ago-h", "-7"}, negative},
      {"negative_threads", {"--dir", "/tmp", "--threads", "-1"}, negative},
      {"no_value", {"--dir"}, "option '--dir' needs a value"},
      {"unknown", {"--dir", "/tmp", "--speed", "2"}, "unknown option '--speed'"},
      {"tool coins by word", {"--dir", "/tmp", "--tool-coins", "yes"}, "option '--tool-coins' takes a number, not 'yes'"},
      {"trainer by word", {"--dir", "/tmp", "--trainer", "on"}, "option '--trainer' takes a number, not 'on'"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    FakesProcess fakes(test.args);
    EXPECT_EQ(fakes.wait_exit(), 2);
    EXPECT_EQ(fakes.stderr_text(),
              fmt::format("kestrune_fake_exchanges: {}\nusage: kestrune_fake_exchanges --dir DIR [--trades N] "
                          "[--interval-ms M] [--rate R] [--seed S] [--bybit-oi-ago-h H] [--tool-coins 1] [--trainer 1] "
                          "[--threads T]\n",
                          test.message));
  }
}

// A folder the fakes cannot write to fails the start with the reason, and no "ready".
TEST(FakeExchangesProcess, UnwritableFolderFailsTheStart) {
  FakesProcess fakes({"--dir", "/nonexistent/folder"});
  EXPECT_EQ(fakes.first_line(), std::nullopt);
  EXPECT_EQ(fakes.wait_exit(), 1);
  EXPECT_EQ(fakes.stderr_text(),
            "kestrune_fake_exchanges: cannot open '/nonexistent/folder/streamed_trades.jsonl': No such file or directory\n");
}

}  // namespace
}  // namespace kestrune::e2e
