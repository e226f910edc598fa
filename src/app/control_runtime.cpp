#include "app/control_runtime.hpp"

#include <atomic>
#include <mutex>

#include "app/log/log.hpp"
#include "net/runtime/runtime.hpp"

namespace kestrune::app {
namespace {

std::atomic<bool> started{false};
std::mutex emitter_mutex;
EventEmitter emitter;

}  // namespace

std::expected<void, std::string> start_control_runtime(const Application& app, const std::filesystem::path&) {
  if (started.exchange(true)) {
    return {};
  }
  {
    const std::lock_guard lock(emitter_mutex);
    emitter = make_ui_emitter(app);
  }
  if (app.runtime) {
    app.runtime->start();
  }
  // The market hub, the tool-job registry, the remote server and the trainer state start here once they exist.
  log::info("kbw_lib::control::runtime", "control API: not part of this version");
  return {};
}

EventEmitter control_emitter() {
  const std::lock_guard lock(emitter_mutex);
  return emitter;
}

boost::json::object control_status() {
  return {{"enabled", false}, {"running", false}, {"port", nullptr}, {"token", nullptr}, {"file", nullptr}};
}

}  // namespace kestrune::app
