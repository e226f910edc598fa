#include "net/runtime/task.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "log/log.hpp"
#include "net/log_target.hpp"

namespace kestrune::net::detail {

namespace asio = boost::asio;

namespace {

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

void TaskCore::finish_locked() {
  done = true;
  joiners.wake_all();
}

void TaskCore::fail(std::exception_ptr error) {
  std::lock_guard lock(mutex);
  if (done) {
    return;
  }
  if (abort_requested) {
    failure = "task aborted";
  } else {
    failure = "task failed: " + describe(error);
    // Tasks report expected failures as values; an exception escaping one is a bug.
    log::error(net_target, "{}", failure);
  }
  finish_locked();
}

void request_abort(const std::shared_ptr<TaskCore>& core) {
  {
    std::lock_guard lock(core->mutex);
    if (core->done || core->abort_requested) {
      return;
    }
    core->abort_requested = true;
  }
  // The signal belongs to the task's strand; `done` only changes there, so the check holds.
  asio::post(core->executor, [core] {
    bool running = false;
    {
      std::lock_guard lock(core->mutex);
      running = !core->done;
    }
    if (running) {
      core->abort_signal.emit(asio::cancellation_type::terminal);
    }
  });
}

}  // namespace kestrune::net::detail
