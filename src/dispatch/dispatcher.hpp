// The one entry of every command call from the window: matches the name, obtains the declared state and
// arguments and runs the body at once or as a task, answering each call exactly once.
#pragma once

#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>

#include "dispatch/call.hpp"
#include "dispatch/command.hpp"
#include "dispatch/state_registry.hpp"

namespace kestrune::dispatch {

std::string command_not_found_text(std::string_view name);
// A fault in a body is a bug: it is logged, and the caller gets this text so that the call never hangs.
std::string report_command_fault(std::string_view command, std::exception_ptr fault);
// A body that ended by an abort of its task (the program's exit stops the running commands) is no fault and has
// no one left to answer: the abort goes on unwinding the task. Anything else returns.
boost::asio::awaitable<void> rethrow_if_aborted(std::exception_ptr fault);

// Names outside these lengths are never looked up.
inline constexpr std::size_t min_command_name_bytes = 3;
inline constexpr std::size_t max_command_name_bytes = 24;

class Dispatcher {
public:
  // Starts a task on the background runtime and lets go of it; the task answers its call itself.
  using Spawn = std::function<void(boost::asio::awaitable<void>)>;

  // The table, the registry and the services must outlive the dispatcher and every task it started.
  Dispatcher(std::span<const Command> table, const StateRegistry& states, Services services, Spawn spawn);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Safe from any thread. An at-once command, an unknown name and an argument failure of an at-once command
  // are answered before this returns; a task command is answered by its task. Argument values are never logged.
  void dispatch(Call call) const;

  const Command* find(std::string_view name) const;
  // What bodies receive; the remote road runs the same rows with it.
  const CommandContext& context() const { return context_; }

private:
  std::unordered_map<std::string_view, const Command*> by_name_;
  Services services_;
  CommandContext context_;
  Spawn spawn_;
};

}  // namespace kestrune::dispatch
