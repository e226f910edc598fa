// The update side of the running program: the configured updater on an HTTP client of its own, progress
// straight to the web view, and the restart of the executable the program was started from.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app_context.hpp"
#include "update/updater.hpp"

namespace kestrune::app {

class ProcessUpdateShell final : public update::UpdateShell {
public:
  // `executable` is read at start-up: once an install has renamed over it, /proc/self/exe names a deleted file.
  ProcessUpdateShell(const AppConfig& config, std::expected<std::filesystem::path, std::string> executable,
                     std::function<void()> restart);

  // Set by the shell once its web view exists; until then, and when headless, progress goes nowhere.
  void bind_web_view(std::function<void(std::string event, std::string payload_json)> emit);

  std::string_view current_version() const override { return version_; }
  std::expected<std::unique_ptr<update::Updater>, std::string> obtain_updater() override;
  void emit_to_web_view(std::string event, std::string payload_json) override;
  void restart() override { restart_(); }

private:
  std::string_view version_;
  UpdaterConfig config_;
  std::expected<std::filesystem::path, std::string> executable_;
  std::function<void()> restart_;
  std::mutex mutex_;
  std::function<void(std::string, std::string)> web_view_emit_;
};

}  // namespace kestrune::app
