/*
 * Guards the settings with one lock and ties the listener count to object lifetime: constructing
 * an EventListener adds one, destroying it takes one away, and broadcast reads the count to skip
 * its work.
 */
#include "remote/remote_state.hpp"

#include <mutex>
#include <utility>

#include "remote/access_code.hpp"

namespace kestrune::remote {

EventListener::EventListener(net::BroadcastReceiver<RemoteEvent> receiver, std::atomic<std::size_t>& listeners)
    : receiver_(std::move(receiver)), listeners_(&listeners) {
  listeners_->fetch_add(1);
}

// The exchange leaves null behind, so of the two destructors only the new object's subtracts and a
// move keeps the count.
EventListener::EventListener(EventListener&& other) noexcept
    : receiver_(std::move(other.receiver_)), listeners_(std::exchange(other.listeners_, nullptr)) {}

EventListener::~EventListener() {
  if (listeners_ != nullptr) {
    listeners_->fetch_sub(1);
  }
}

RemoteSettings RemoteState::settings() const {
  std::shared_lock lock(settings_mutex_);
  return settings_;
}

void RemoteState::change_settings(const std::function<void(RemoteSettings&)>& change) {
  // The lock is not recursive: a change that calls settings() or access_code_accepted() would
  // block itself.
  std::unique_lock lock(settings_mutex_);
  change(settings_);
}

bool RemoteState::access_code_accepted(std::string_view given) const {
  std::shared_lock lock(settings_mutex_);
  return access_code_matches(given, settings_.token);
}

void RemoteState::advance_shutdown() {
  shutdown_.modify([](std::uint64_t& generation) { ++generation; });
}

void RemoteState::broadcast(std::string_view name, const boost::json::value& payload) {
  if (listeners_.load(std::memory_order_acquire) == 0) {
    return;
  }
  (void)events_.send(RemoteEvent{std::string(name), payload});
}

// Subscribing comes before counting, so a nonzero count seen by broadcast means a receiver exists.
EventListener RemoteState::listen() { return EventListener(events_.subscribe(), listeners_); }

RemoteState& process_remote_state() {
  static RemoteState state;
  return state;
}

void broadcast_event(std::string_view name, const boost::json::value& payload) {
  process_remote_state().broadcast(name, payload);
}

}  // namespace kestrune::remote
