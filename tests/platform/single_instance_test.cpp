/*
 * Claims a Unix socket path in the roles of a first and a second start. The first claim yields a
 * SingleInstance that listens; a later claim on the same path delivers its message there and
 * yields HandedOver, and accept_one() then returns that message. Other cases cover a socket file
 * without a listener and the error texts.
 */
#include "platform/single_instance.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kestrune::platform {
namespace {

using kestrune::testing::TempDir;
using kestrune::testing::write_text;

TEST(SingleInstance, SecondStartHandsOverToTheFirst) {
  TempDir dir;
  const auto socket = dir / "app.sock";
  auto first = SingleInstance::claim(socket, "first");
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<SingleInstance>(*first));
  const auto& primary = std::get<SingleInstance>(*first);
  // With nobody connected the call must return empty at once; a blocking accept would hang the
  // test here.
  EXPECT_FALSE(primary.accept_one());  // nobody waiting

  // The length keeps the embedded NULs: 20 written bytes plus the literal's closing NUL make 21.
  // Without it the text would end after "kestrune".
  auto second = SingleInstance::claim(socket, std::string("kestrune\0--x\0/home/u", 21));
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<SingleInstance::HandedOver>(*second));
  EXPECT_EQ(primary.accept_one(), std::string("kestrune\0--x\0/home/u", 21));
}

TEST(SingleInstance, StaleSocketIsTakenOverAndFreedOnExit) {
  TempDir dir;
  const auto socket = dir / "app.sock";
  {
    auto crashed = SingleInstance::claim(socket, "");
    ASSERT_TRUE(crashed && std::holds_alternative<SingleInstance>(*crashed));
  }
  EXPECT_FALSE(std::filesystem::exists(socket));
  // A socket file nobody listens on, as a crash leaves it.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(stale);
  // Closing a bound socket leaves its file behind, so the next claim meets a path that exists but
  // answers nobody.
  ASSERT_TRUE(std::filesystem::exists(socket));
  auto again = SingleInstance::claim(socket, "");
  ASSERT_TRUE(again);
  EXPECT_TRUE(std::holds_alternative<SingleInstance>(*again));
}

TEST(SingleInstance, ClearErrors) {
  TempDir dir;
  write_text(dir / "file", "x");
  auto blocked = SingleInstance::claim(dir / "file" / "app.sock", "");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), fmt::format("cannot listen on {}: Not a directory", (dir / "file" / "app.sock").string()));
  auto too_long = SingleInstance::claim(dir / std::string(120, 'a'), "");
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().ends_with(" is too long"));
}

}  // namespace
}  // namespace kestrune::platform
