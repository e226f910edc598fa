#include "log/log.hpp"

#include <atomic>

namespace kestrune::log {
namespace {

// Set once and never cleared: records may arrive from other threads while the process exits.
std::atomic<const Writer*> installed{nullptr};

}  // namespace

bool install(const Writer& writer) {
  const Writer* expected = nullptr;
  return installed.compare_exchange_strong(expected, &writer, std::memory_order_acq_rel);
}

bool enabled(Level level, std::string_view target) {
  const auto* writer = installed.load(std::memory_order_acquire);
  return writer && writer->enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (const auto* writer = installed.load(std::memory_order_acquire)) {
    writer->write(level, target, message);
  }
}

}  // namespace kestrune::log
