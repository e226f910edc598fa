/*
 * Builds the limiter's logger once, on first use, and keeps it alive so that the returned
 * reference stays valid.
 */
#include "reliability/limiter_log.hpp"

#include <spdlog/spdlog.h>

namespace kestrune::reliability {

spdlog::logger& limiter_log() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    constexpr auto name = "kbw_lib::reliability::limiter";
    // A logger already registered under this name is used with its own level.
    if (auto existing = spdlog::get(name)) {
      return existing;
    }
    auto created = spdlog::default_logger()->clone(name);
    created->set_level(spdlog::level::info);
    return created;
  }();
  return *logger;
}

}  // namespace kestrune::reliability
