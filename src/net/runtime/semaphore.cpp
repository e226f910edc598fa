#include "net/runtime/semaphore.hpp"

#include <algorithm>
#include <mutex>

namespace kestrune::net {

namespace asio = boost::asio;

namespace detail {

struct SemaphoreState {
  explicit SemaphoreState(std::size_t permits) : available(permits) {}

  WakeMutex mutex;
  // A wake only says "look again" and a woken waiter re-parks at the back, so the order lives in
  // `tickets`; every change of the head wakes all, and only the head may take.
  WaitQueue waiters{mutex};
  std::size_t available;
  std::deque<std::uint64_t> tickets;
  std::uint64_t next_ticket = 0;

  // Under `mutex`.
  void head_may_take() {
    if (available > 0 && !tickets.empty()) {
      waiters.wake_all();
    }
  }
};

}  // namespace detail

namespace {

// Takes the caller's place out of the line however its wait ends, so an abandoned wait blocks no one.
struct Ticket {
  detail::SemaphoreState& state;
  std::uint64_t number;
  bool served = false;

  ~Ticket() {
    if (served) {
      return;
    }
    std::lock_guard lock(state.mutex);
    auto found = std::ranges::find(state.tickets, number);
    if (found != state.tickets.end()) {
      state.tickets.erase(found);
    }
    state.head_may_take();
  }
};

}  // namespace

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<detail::SemaphoreState>(permits)) {}

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

void Semaphore::Permit::release() {
  if (!state_) {
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    ++state_->available;
    state_->head_may_take();
  }
  state_.reset();
}

asio::awaitable<Semaphore::Permit> Semaphore::acquire() const {
  auto state = state_;
  std::unique_lock lock(state->mutex);
  state->tickets.push_back(state->next_ticket);
  Ticket ticket{*state, state->next_ticket++};
  for (;;) {
    if (state->available > 0 && state->tickets.front() == ticket.number) {
      --state->available;
      state->tickets.pop_front();
      ticket.served = true;
      state->head_may_take();
      co_return Permit(std::move(state));
    }
    co_await detail::park_until_woken(state->waiters, std::move(lock));
    lock = std::unique_lock(state->mutex);
  }
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->available;
}

std::size_t Semaphore::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->tickets.size();
}

}  // namespace kestrune::net
