/*
 * Runs the update check and the install against the app's update shell, both sharing one
 * `Pending`. A failed install answers with its error, while a successful one waits for the program
 * to end.
 */
#include "app/commands/update_commands.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "dispatch/app_handle.hpp"
#include "update/pending.hpp"
#include "update/update_commands.hpp"

namespace kestrune::app {

// The coroutine's frame shares ownership of `pending` while it waits, but only refers to `app`,
// which must outlive the task.
boost::asio::awaitable<std::expected<boost::json::object, std::string>> update_check(
    dispatch::AppHandle& app, std::shared_ptr<update::Pending> pending) {
  co_return co_await update::check_for_update(app.update_shell(), *pending);
}

boost::asio::awaitable<std::expected<void, std::string>> update_install(dispatch::AppHandle& app,
                                                                        std::shared_ptr<update::Pending> pending) {
  auto installed = co_await update::install_update(app.update_shell(), *pending);
  if (!installed) {
    co_return installed;
  }
  // The program is ending: the call stays unanswered until the exit stops this task, whose abort ends the wait.
  boost::asio::steady_timer restarting(co_await boost::asio::this_coro::executor,
                                       boost::asio::steady_timer::time_point::max());
  // An expiry at time_point::max never comes in practice. A cancelled wait throws under
  // use_awaitable, so the return below is then skipped.
  co_await restarting.async_wait(boost::asio::use_awaitable);
  co_return installed;
}

}  // namespace kestrune::app
