/*
 * Makes an updater on demand from the settings kept at construction, and passes progress events to
 * a callback that is bound later. A start-up failure to find the executable is stored and comes
 * back as the error when an updater is asked for. The mutex guards the callback alone, which one
 * thread may bind while another emits.
 */
#include "app/process_update_shell.hpp"

#include <utility>

#include "net/http_client.hpp"
#include "update/http_updater.hpp"

namespace kestrune::app {

// `version_` is a view and owns no characters, so the text behind `config.version` must outlive
// this object.
ProcessUpdateShell::ProcessUpdateShell(const AppConfig& config,
                                       std::expected<std::filesystem::path, std::string> executable,
                                       std::function<void()> restart)
    : version_(config.version),
      config_(config.updater),
      executable_(std::move(executable)),
      restart_(std::move(restart)) {}

void ProcessUpdateShell::bind_web_view(std::function<void(std::string, std::string)> emit) {
  const std::lock_guard lock(mutex_);
  web_view_emit_ = std::move(emit);
}

std::expected<std::unique_ptr<update::Updater>, std::string> ProcessUpdateShell::obtain_updater() {
  if (!executable_) {
    return std::unexpected(executable_.error());
  }
  auto client = net::HttpClient::create({.user_agent = std::string(net::product_user_agent)});
  if (!client) {
    return std::unexpected(std::move(client.error()));
  }
  return update::make_http_updater({.manifest_url = config_.manifest_url,
                                    .public_key = config_.public_key,
                                    .current_version = version_,
                                    .executable = *executable_},
                                   std::make_shared<net::HttpClient>(std::move(*client)));
}

void ProcessUpdateShell::emit_to_web_view(std::string event, std::string payload_json) {
  std::function<void(std::string, std::string)> emit;
  {
    // The callback is copied under the lock and called after its release: one that emits or binds
    // again would otherwise deadlock on this non-recursive mutex.
    const std::lock_guard lock(mutex_);
    emit = web_view_emit_;
  }
  if (emit) {
    emit(std::move(event), std::move(payload_json));
  }
}

}  // namespace kestrune::app
