#include "app/backend.hpp"

#include <utility>

#include <memory>

#include "app/commands/command_table.hpp"
#include "platform/folders.hpp"
#include "types/clock.hpp"
#include "update/pending.hpp"

namespace kestrune::app {

ProcessAppHandle::ProcessAppHandle(const AppConfig& config)
    : identifier_(config.identifier),
      executable_(platform::executable_path()),
      updates_(config, executable_, [this] { restart(); }) {}

void ProcessAppHandle::bind_restart(std::function<void()> restart) {
  const std::lock_guard lock(mutex_);
  restart_ = std::move(restart);
}

wipe::FolderContext ProcessAppHandle::folder_context() const { return wipe::FolderContext::from_process(identifier_); }

void ProcessAppHandle::restart() {
  std::function<void()> restart;
  {
    const std::lock_guard lock(mutex_);
    restart = restart_;
  }
  if (restart) {
    restart();
  }
}

Backend::Backend(const AppConfig& config)
    : app_handle_(config),
      dispatcher_(command_table(), states_,
                  dispatch::Services{.url_launcher = url_launcher_, .clock = types::system_clock(), .app = app_handle_},
                  // Task commands queue on the runtime; they run once the control runtime has started it.
                  [this](boost::asio::awaitable<void> task) { command_tasks_.spawn(std::move(task)); }) {
  // Before the first command can arrive: the update commands find an empty slot, never a missing state.
  states_.manage(std::make_shared<update::Pending>());
}

platform::CommandHandler Backend::invoke_handler() const {
  return [this](std::string name, boost::json::value args, platform::CommandResponder respond) {
    dispatcher_.dispatch(dispatch::Call{
        .name = std::move(name),
        .payload = dispatch::Payload(std::move(args)),
        // The web view takes one string.
        .responder = dispatch::Responder([respond = std::move(respond)](dispatch::Reply reply) {
          if (!reply) {
            respond(std::unexpected(std::move(reply.error())));
            return;
          }
          respond(std::move(*reply).flatten());
        })});
  };
}

}  // namespace kestrune::app
