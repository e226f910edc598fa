// One viewer's chart view in the hub, as command state: the window's for the process, a remote browser's for
// its session. The set_view row takes it, so each caller sets only its own view.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "hub/hub_faces.hpp"
#include "types/view_sub.hpp"

namespace kestrune::hub {

// Every view the desktop window records goes under this one client.
inline constexpr std::string_view desktop_client = "desktop";

class ViewSession {
public:
  // Its name as command state; the hub's parts go by the hub's.
  static constexpr std::string_view state_name = "h";

  ViewSession(std::shared_ptr<ViewRecords> records, std::string client);

  // Another viewer's session on the same hub, such as a remote browser's beside the window's.
  std::shared_ptr<ViewSession> for_client(std::string client) const;

  // None clears the view. After end() it sets nothing, even for a call that was still running then.
  std::expected<void, std::string> set(std::optional<types::ViewSub> view);
  // Clears the view for good: a browser's session has ended.
  void end();

private:
  std::shared_ptr<ViewRecords> records_;
  std::string client_;
  std::mutex mutex_;
  bool ended_ = false;
};

}  // namespace kestrune::hub
