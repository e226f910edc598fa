// What the trainer's history clients share: at most seven requests a call, whatever failed, the back-off after a
// transport failure, and a status as their messages write it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace kestrune::bt {

// A year of minutes or a markets page is far below this; a body past it is refused, not buffered.
inline constexpr std::size_t history_max_body_bytes = std::size_t{64} << 20;

// Requests of one call, every kind of failure counted together.
inline constexpr int most_requests_per_call = 7;

// The wait after the `attempt`-th request failed to reach the service: 500 ms × 2^attempt (1 s to 32 s).
constexpr std::chrono::milliseconds transport_backoff(int attempt) {
  return std::chrono::milliseconds(500LL << attempt);
}

// "404 Not Found": the code, a blank and its registered phrase ("<unknown status code>" when it has none).
std::string status_text(int status);

}  // namespace kestrune::bt
