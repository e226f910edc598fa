// Permits handed out in arrival order: a caller never overtakes one already waiting, so the trainer's
// history clients send in the order they were asked. A permit is an object: it may be held across a sleep,
// and it goes back when dropped, as does the place of a wait abandoned by an abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "net/runtime/wait_queue.hpp"

namespace kestrune::net {

namespace detail {
struct SemaphoreState;
}

class Semaphore {
public:
  // One permit taken from the semaphore; it returns when destroyed or released.
  class Permit {
  public:
    Permit() = default;
    Permit(Permit&& other) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    ~Permit() { release(); }
    void release();
    explicit operator bool() const { return state_ != nullptr; }

  private:
    friend class Semaphore;
    explicit Permit(std::shared_ptr<detail::SemaphoreState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::SemaphoreState> state_;
  };

  explicit Semaphore(std::size_t permits);

  // Waits behind every earlier caller still waiting; throws operation_aborted when the task is aborted.
  boost::asio::awaitable<Permit> acquire() const;

  std::size_t available() const;
  // Callers waiting now: lets a test wait until one has queued.
  std::size_t waiting() const;

private:
  std::shared_ptr<detail::SemaphoreState> state_;
};

// A lock held across awaits (a pause between two requests, say), granted in arrival order.
class AsyncMutex {
public:
  using Guard = Semaphore::Permit;
  boost::asio::awaitable<Guard> lock() const { return permits_.acquire(); }
  bool locked() const { return permits_.available() == 0; }
  std::size_t waiting() const { return permits_.waiting(); }

private:
  Semaphore permits_{1};
};

}  // namespace kestrune::net
