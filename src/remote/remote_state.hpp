// What the remote server's settings, lifecycle, status and sessions share: the settings behind a
// reader-writer lock, the shutdown signal that ends every session, the client counts and the event channel
// that fans the application's events out to the browsers. One per process (process_remote_state); tests
// make their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "net/runtime/broadcast.hpp"
#include "net/runtime/watch.hpp"
#include "remote/login_gate.hpp"
#include "remote/remote_settings.hpp"

namespace kestrune::remote {

struct RunningServer;
struct ServerSetup;

struct RemoteEvent {
  std::string name;
  boost::json::value payload;
};

// A browser that falls further behind than this loses the oldest events.
inline constexpr std::size_t remote_event_slots = 2048;

// One session's receiver of the event channel; counted so that a publish without listeners costs nothing.
class EventListener {
public:
  EventListener(net::BroadcastReceiver<RemoteEvent> receiver, std::atomic<std::size_t>& listeners);
  EventListener(EventListener&& other) noexcept;
  EventListener& operator=(EventListener&&) = delete;
  ~EventListener();

  net::BroadcastReceiver<RemoteEvent>& receiver() { return receiver_; }

private:
  net::BroadcastReceiver<RemoteEvent> receiver_;
  std::atomic<std::size_t>* listeners_;  // null once moved from
};

class RemoteState {
public:
  RemoteState() = default;
  RemoteState(const RemoteState&) = delete;
  RemoteState& operator=(const RemoteState&) = delete;

  // A copy taken under the read lock.
  RemoteSettings settings() const;
  // Changes the fields under the write lock; never save, start or stop from inside.
  void change_settings(const std::function<void(RemoteSettings&)>& change);
  // Compared under the read lock, in constant time for equal lengths.
  bool access_code_accepted(std::string_view given) const;

  // Ends every authenticated session; sessions that subscribe later are not ended by it.
  void advance_shutdown();
  net::WatchReceiver<std::uint64_t> subscribe_shutdown() const { return shutdown_.subscribe(); }

  // Forwards an event to every listening session. Without listeners it copies nothing and takes no lock.
  void broadcast(std::string_view name, const boost::json::value& payload);
  EventListener listen();
  std::size_t listeners() const { return listeners_.load(); }

  // The places of the logins still waiting, by peer address.
  LoginGate& logins() { return logins_; }

  // Numbers 1, 2, 3 ... in the order of successful logins.
  std::uint64_t next_client_number() { return client_seq_.fetch_add(1); }
  std::atomic<std::uint64_t>& client_count() { return client_count_; }
  std::uint64_t clients() const { return client_count_.load(); }

  // The running server (none while stopped) and what starting one needs, behind their own mutex; never held
  // together with the settings lock.
  struct ServerSlot {
    std::mutex mutex;
    std::shared_ptr<RunningServer> running;
    std::shared_ptr<const ServerSetup> setup;
  };
  ServerSlot& server_slot() { return server_slot_; }
  bool running() {
    const std::lock_guard lock(server_slot_.mutex);
    return server_slot_.running != nullptr;
  }

private:
  mutable std::shared_mutex settings_mutex_;
  RemoteSettings settings_;
  net::WatchSender<std::uint64_t> shutdown_{0};
  net::BroadcastSender<RemoteEvent> events_{remote_event_slots};
  std::atomic<std::size_t> listeners_{0};
  LoginGate logins_;
  std::atomic<std::uint64_t> client_seq_{1};
  std::atomic<std::uint64_t> client_count_{0};
  ServerSlot server_slot_;
};

RemoteState& process_remote_state();

// The application's event emitter calls this for every event.
void broadcast_event(std::string_view name, const boost::json::value& payload);

}  // namespace kestrune::remote
