#include "remote/remote_dispatch.hpp"

#include <exception>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

namespace kestrune::remote {
namespace {

std::string unknown_command_text(std::string_view name) { return fmt::format("unknown command '{}'", name); }

// The row answers JSON text with records in their field order; the reply is a value whose objects get sorted
// when it is written. A sliced text is already in that order.
RemoteReply to_remote_reply(dispatch::Reply reply) {
  if (!reply) {
    return Outcome(std::unexpected(std::move(reply.error())));
  }
  if (auto* slices = reply->slices()) {
    return std::move(*slices);
  }
  boost::system::error_code ec;
  auto value = boost::json::parse(std::move(*reply).flatten(), ec);
  if (ec) {
    return Outcome(std::unexpected(fmt::format("result is not JSON: {}", ec.message())));
  }
  return Outcome(std::move(value));
}

}  // namespace

boost::asio::awaitable<RemoteReply> remote_dispatch(const dispatch::Dispatcher& commands,
                                                const dispatch::StateRegistry& session, std::string name,
                                                boost::json::value args) {
  const dispatch::Command* command = commands.find(name);
  if (command == nullptr || !command->remote) {
    co_return Outcome(std::unexpected(unknown_command_text(name)));
  }
  const dispatch::Payload payload(std::move(args));
  dispatch::CommandContext context = commands.context();
  context.session = &session;
  dispatch::Reply reply;
  std::exception_ptr fault;
  try {
    reply = co_await command->run_remote(*command, context, payload);
  } catch (...) {
    fault = std::current_exception();
  }
  if (fault) {
    co_await dispatch::rethrow_if_aborted(fault);
    co_return Outcome(std::unexpected(dispatch::report_command_fault(command->name, std::move(fault))));
  }
  co_return to_remote_reply(std::move(reply));
}

}  // namespace kestrune::remote
