/*
 * Sends calls through the backend's invoke handler, as the page does, and checks the JSON text or
 * error that comes back. Answers arrive through a callback, so a promise and future let the test
 * wait for them. One test starts the runtime before calling, the other after.
 */
#include "app/backend.hpp"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

namespace kestrune::app {
namespace {

using namespace std::chrono_literals;

// What the page receives for one call through the shell's handler.
std::expected<std::string, std::string> call(const Backend& backend, std::string name, boost::json::value args) {
  std::promise<std::expected<std::string, std::string>> reply;
  auto answered = reply.get_future();
  backend.invoke_handler()(std::move(name), std::move(args),
                           [&reply](std::expected<std::string, std::string> outcome) { reply.set_value(std::move(outcome)); });
  // The time limit turns a lost answer into an error instead of a hanging test.
  if (answered.wait_for(10s) != std::future_status::ready) {
    return std::unexpected("no answer");
  }
  return answered.get();
}

TEST(Backend, PageCallsReachTheCommandTable) {
  Backend backend(AppConfig{});
  backend.runtime().start();
  // A successful answer is JSON text, so the string pong keeps its quotes.
  EXPECT_EQ(call(backend, "ping", boost::json::object{}), (std::expected<std::string, std::string>("\"pong\"")));
  EXPECT_EQ(call(backend, "no_such_command", boost::json::object{}),
            (std::expected<std::string, std::string>(std::unexpected("Command no_such_command not found"))));
}

// A task command sent before the control runtime starts the runtime is answered once it starts.
TEST(Backend, TaskCallsWaitForTheRuntime) {
  Backend backend(AppConfig{});
  std::promise<std::expected<std::string, std::string>> reply;
  auto answered = reply.get_future();
  backend.invoke_handler()("ping", boost::json::object{},
                           [&reply](std::expected<std::string, std::string> outcome) { reply.set_value(std::move(outcome)); });
  // Must follow the call, or the test would no longer cover a command that waits for the runtime.
  backend.runtime().start();
  ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answered.get(), (std::expected<std::string, std::string>("\"pong\"")));
}

}  // namespace
}  // namespace kestrune::app
