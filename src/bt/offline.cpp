#include "bt/offline.hpp"

#include <atomic>

namespace kestrune::bt {
namespace {

// Off when the process starts; the stored setting turns it back on when the trainer's state is built.
std::atomic<bool> offline_switch{false};

}  // namespace

bool offline() { return offline_switch.load(std::memory_order_relaxed); }

void set_offline(bool on) { offline_switch.store(on, std::memory_order_relaxed); }

}  // namespace kestrune::bt
