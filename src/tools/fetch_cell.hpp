// One fetch that many lookups of the same URL share: the first fills the cell, the rest wait and read what it
// got. A filler stopped before its fetch ends (its job cancelled) leaves the cell empty, and a waiter takes over.
// No thread blocks: waiters park on the runtime's wait queue.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "net/runtime/wait_queue.hpp"

namespace kestrune::tools {

// A parsed answer, or why there is none: the transport's error, the refusal or the decoding error.
using Fetched = std::expected<boost::json::value, std::string>;

class FetchCell {
public:
  using Outcome = Fetched;
  using Fetch = std::function<boost::asio::awaitable<Outcome>()>;

  struct Taken {
    Outcome outcome;
    bool fetched = false;  // this lookup ran the fetch
  };

  FetchCell() = default;
  FetchCell(const FetchCell&) = delete;
  FetchCell& operator=(const FetchCell&) = delete;

  // The cell's outcome, running `fetch` first when the cell is empty and nobody is filling it. Any strand; the
  // cell must outlive the await. An aborted waiter throws operation_aborted and takes nothing.
  boost::asio::awaitable<Taken> take(Fetch fetch);
  // Lookups parked on the filler now: lets a test wait until they wait.
  std::size_t waiting() const;

private:
  class FillGuard;

  mutable net::detail::WakeMutex mutex_;
  net::detail::WaitQueue waiters_{mutex_};
  std::optional<Outcome> outcome_;  // under mutex_
  bool filling_ = false;            // under mutex_
};

}  // namespace kestrune::tools
