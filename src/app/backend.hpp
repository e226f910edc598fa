// What the command road needs for the life of the process: the background runtime, the shared-state registry,
// the services every command may use and the dispatcher over the command table. Built before any window.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>

#include "app/app_context.hpp"
#include "app/control_runtime.hpp"
#include "app/process_update_shell.hpp"
#include "dispatch/app_handle.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/state_registry.hpp"
#include "hub/task_group.hpp"
#include "net/runtime/runtime.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/url_launcher.hpp"

namespace kestrune::app {

// The application handle of the running program: folders read from the process, restart bound by the shell,
// the executable's path taken when it is made.
class ProcessAppHandle final : public dispatch::AppHandle {
public:
  explicit ProcessAppHandle(const AppConfig& config);

  // Set by the shell once its event loop exists; a restart before that does nothing.
  void bind_restart(std::function<void()> restart);

  wipe::FolderContext folder_context() const override;
  void restart() override;
  update::UpdateShell& update_shell() override { return updates_; }
  ProcessUpdateShell& updates() { return updates_; }
  // The file this process was started from, read before anything could replace it.
  const std::expected<std::filesystem::path, std::string>& executable() const { return executable_; }

private:
  std::string_view identifier_;
  std::expected<std::filesystem::path, std::string> executable_;
  ProcessUpdateShell updates_;
  mutable std::mutex mutex_;
  std::function<void()> restart_;
};

class Backend {
public:
  explicit Backend(const AppConfig& config);
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  net::Runtime& runtime() { return runtime_; }
  // The tasks of running commands, the window's and remote browsers'; the exit stops them before the hub.
  hub::TaskGroup& command_tasks() { return command_tasks_; }
  dispatch::StateRegistry& states() { return states_; }
  ControlRuntime& control() { return control_; }
  ProcessAppHandle& app_handle() { return app_handle_; }
  const dispatch::Dispatcher& dispatcher() const { return dispatcher_; }
  platform::UrlLauncher& url_launcher() { return url_launcher_; }

  // The shell's handler of every page call; the backend must outlive the shell.
  platform::CommandHandler invoke_handler() const;

private:
  net::Runtime runtime_;
  hub::TaskGroup command_tasks_{runtime_.executor()};
  dispatch::StateRegistry states_;
  ControlRuntime control_;
  platform::XdgUrlLauncher url_launcher_;
  ProcessAppHandle app_handle_;
  dispatch::Dispatcher dispatcher_;
};

}  // namespace kestrune::app
