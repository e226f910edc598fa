/*
 * Forwards one client's chart view to the shared records under a mutex held across the record
 * call, so a set that races with the end of the session cannot bring the cleared view back.
 */
#include "hub/view_session.hpp"

#include <utility>


namespace kestrune::hub {

ViewSession::ViewSession(std::shared_ptr<ViewRecords> records, std::string client)
    : records_(std::move(records)), client_(std::move(client)) {}

std::shared_ptr<ViewSession> ViewSession::for_client(std::string client) const {
  return std::make_shared<ViewSession>(records_, std::move(client));
}

std::expected<void, std::string> ViewSession::set(std::optional<types::ViewSub> view) {
  const std::lock_guard lock(mutex_);
  if (ended_) {
    // A late set counts as success.
    return {};
  }
  return records_->set_view(client_, std::move(view));
}

void ViewSession::end() {
  const std::lock_guard lock(mutex_);
  ended_ = true;
  (void)records_->set_view(client_, std::nullopt);
}

}  // namespace kestrune::hub
