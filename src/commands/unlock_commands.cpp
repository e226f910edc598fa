/*
 * Forwards page requests to the unlock calendar and the document finder, which work on the hub by
 * reference. The wrappers take shared ownership of the hub, so it stays alive for the length of
 * the call. The two are linked in feeds_unlocks, which brings finished document results in before
 * it reads the calendar.
 */
#include "commands/unlock_commands.hpp"

#include "hub/hub.hpp"
#include "unlock_docs/docs_commands.hpp"
#include "unlocks/unlock_commands.hpp"

namespace kestrune::commands {

// The list shows the schedules the reading step left since the last answer.
boost::json::object feeds_unlocks(std::shared_ptr<hub::Hub> h) {
  // Must run before the list is built; the other way round, waiting results would be absent from
  // this answer and show up only in a later one.
  unlock_docs::import_waiting_results(*h);
  return unlocks::feeds_unlocks(*h);
}

boost::json::object feeds_unlock_docs_get(std::shared_ptr<hub::Hub> h) { return unlock_docs::feeds_unlock_docs_get(*h); }

std::expected<boost::json::object, std::string> feeds_unlock_docs_run(std::shared_ptr<hub::Hub> h, std::string step) {
  return unlock_docs::feeds_unlock_docs_run(*h, std::move(step));
}

boost::json::object feeds_unlock_docs_stop(std::shared_ptr<hub::Hub> h) {
  return unlock_docs::feeds_unlock_docs_stop(*h);
}

std::expected<boost::json::object, std::string> feeds_unlock_docs_review(std::shared_ptr<hub::Hub> h,
                                                                         boost::json::value review) {
  return unlock_docs::feeds_unlock_docs_review(*h, review);
}

boost::json::array feeds_unlock_coins(std::shared_ptr<hub::Hub> h) { return unlocks::feeds_unlock_coins(*h); }

boost::json::value feeds_unlocks_manual_get(std::shared_ptr<hub::Hub> h) {
  return unlocks::feeds_unlocks_manual_get(*h);
}

std::expected<boost::json::value, std::string> feeds_unlocks_manual_set(std::shared_ptr<hub::Hub> h,
                                                                        boost::json::value list) {
  return unlocks::feeds_unlocks_manual_set(*h, list);
}

boost::asio::awaitable<std::expected<boost::json::object, std::string>> feeds_unlock_coin(std::shared_ptr<hub::Hub> h,
                                                                                         std::string slug) {
  // Awaited here rather than returned directly: the inner call works on a reference to the hub,
  // and this coroutine's frame keeps h, and so the hub, alive while it is suspended.
  co_return co_await unlocks::feeds_unlock_coin(*h, std::move(slug));
}

boost::asio::awaitable<std::expected<boost::json::object, std::string>> feeds_unlock_market(std::shared_ptr<hub::Hub> h,
                                                                                           std::string slug) {
  // As in feeds_unlock_coin, the frame has to hold h until the inner call has finished.
  co_return co_await unlocks::feeds_unlock_market(*h, std::move(slug));
}

}  // namespace kestrune::commands
