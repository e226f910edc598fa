/*
 * Routes a call by name to its table row and turns the outcome, a reply or an exception, into an
 * answer. At-once rows run inside dispatch; task rows are wrapped in a coroutine that takes over
 * the call and is handed to the spawn function. Both turn faults into a text through
 * report_command_fault, but a task first checks whether it was aborted.
 */
#include "dispatch/dispatcher.hpp"

#include <cassert>
#include <exception>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "log/log.hpp"

namespace kestrune::dispatch {

namespace {

void answer(const Responder& responder, Reply reply) {
  if (reply) {
    responder.resolve(std::move(*reply));
  } else {
    responder.reject(std::move(reply.error()));
  }
}

// Owns the call for the life of the task; the command and the context belong to the dispatcher.
boost::asio::awaitable<void> run_task_call(const Command& command, const CommandContext& context, Call call) {
  Reply reply;
  // A catch block may not contain co_await, so the exception is kept here and handled after it.
  std::exception_ptr fault;
  try {
    reply = co_await command.run_task(command, context, call.payload);
  } catch (...) {
    fault = std::current_exception();
  }
  if (fault) {
    // Must come before the report: an aborted task leaves here by exception, with nothing logged
    // and no answer sent.
    co_await rethrow_if_aborted(fault);
    reply = std::unexpected(report_command_fault(command.name, std::move(fault)));
  }
  answer(call.responder, std::move(reply));
}

}  // namespace

std::string report_command_fault(std::string_view command, std::exception_ptr fault) {
  std::string what = "unknown exception";
  try {
    // Rethrown only to reach its message; an exception not derived from std::exception keeps the
    // default text. The message goes to the log, while the caller gets just the command's name.
    std::rethrow_exception(std::move(fault));
  } catch (const std::exception& error) {
    what = error.what();
  } catch (...) {
  }
  kestrune::log::error("kbw_lib::ipc", "command {} failed: {}", command, what);
  return fmt::format("command {} failed unexpectedly", command);
}

boost::asio::awaitable<void> rethrow_if_aborted(std::exception_ptr fault) {
  const auto state = co_await boost::asio::this_coro::cancellation_state;
  // The task's cancellation state decides, not the exception's type, so whatever a body throws
  // after a cancel request counts as an abort.
  if (state.cancelled() != boost::asio::cancellation_type::none) {
    std::rethrow_exception(std::move(fault));
  }
}

std::string state_not_managed_text(std::string_view field, std::string_view command) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", field,
      command);
}

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

// context_ refers to the member services_, not to the parameter, so services_ must stay declared
// before it, and a copied dispatcher would point into the old one.
Dispatcher::Dispatcher(std::span<const Command> table, const StateRegistry& states, Services services, Spawn spawn)
    : services_(services), context_{states, services_}, spawn_(std::move(spawn)) {
  for (const Command& command : table) {
    assert(command.name.size() >= min_command_name_bytes && command.name.size() <= max_command_name_bytes);
    // Kept outside the assert so that the row is still added when NDEBUG removes asserts; a
    // duplicate name would then keep the first row.
    [[maybe_unused]] bool fresh = by_name_.emplace(command.name, &command).second;
    assert(fresh && "command names are unique");
  }
}

const Command* Dispatcher::find(std::string_view name) const {
  if (name.size() < min_command_name_bytes || name.size() > max_command_name_bytes) {
    return nullptr;
  }
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : found->second;
}

void Dispatcher::dispatch(Call call) const {
  const Command* command = find(call.name);
  if (command == nullptr) {
    call.responder.reject(command_not_found_text(call.name));
    return;
  }
  if (command->mode == Mode::at_once) {
    Reply reply;
    try {
      reply = command->run_at_once(*command, context_, call.payload);
    } catch (...) {
      reply = std::unexpected(report_command_fault(command->name, std::current_exception()));
    }
    answer(call.responder, std::move(reply));
    return;
  }
  // Copied before the call is moved into the coroutine, so a failed spawn can still be answered;
  // both copies share one slot, so a second answer is dropped.
  Responder responder = call.responder;
  try {
    spawn_(run_task_call(*command, context_, std::move(call)));
  } catch (...) {
    responder.reject(report_command_fault(command->name, std::current_exception()));
  }
}

}  // namespace kestrune::dispatch
