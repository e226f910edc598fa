// Opening a web link in the user's default browser, behind an interface so tests can stand in for the browser.
#pragma once

#include <expected>
#include <string>

namespace kestrune::platform {

class UrlLauncher {
public:
  virtual ~UrlLauncher() = default;
  // Starts the handler and returns without waiting for it; the error is the system's text.
  virtual std::expected<void, std::string> open(const std::string& url) = 0;
};

// Runs the desktop's link handler ("xdg-open" from PATH unless told otherwise) with the link as its one argument;
// no shell is involved, so nothing in the link is interpreted.
class XdgUrlLauncher final : public UrlLauncher {
public:
  explicit XdgUrlLauncher(std::string program = "xdg-open");
  std::expected<void, std::string> open(const std::string& url) override;

private:
  std::string program_;
};

}  // namespace kestrune::platform
