// Moves a test runtime's manual clock only once everything its tasks wait for outside it has come back, so virtual
// time never passes under an answer however long a busy machine takes to bring it.
#pragma once

#include <chrono>

#include <boost/asio/execution_context.hpp>

#include "net/http_client.hpp"
#include "net/runtime/blocking.hpp"
#include "net/runtime/clock.hpp"

namespace kestrune::testing {

// Whether nothing the tasks of `context` wait for is on its way outside it: no HTTP send of the process and no
// job on its blocking pool.
inline bool answered(boost::asio::execution_context& context) {
  return net::http_sends_in_flight() == 0 && net::blocking_jobs_running(context) == 0;
}

// Runs `runtime` until `done`, moving its clock by `step` each time runtime.answered() holds. False once `limit`
// of virtual time passed, or when an answer stays away for `patience` of real time.
template <typename Runtime, typename Done>
bool run_until_answered(Runtime& runtime, Done done, net::Duration limit, net::Duration step,
                        std::chrono::milliseconds patience = std::chrono::seconds(60)) {
  for (net::Duration passed{};; passed += step) {
    if (!runtime.wait_for([&] { return done() || runtime.answered(); }, patience)) {
      return false;
    }
    if (done()) {
      return true;
    }
    if (passed >= limit) {
      return false;
    }
    runtime.clock().advance(step);
  }
}

}  // namespace kestrune::testing
