// The desktop window on Linux: GTK 3 with a WebKitGTK web view that loads the page from the embedded assets
// through the "kestrune" scheme, carries command calls from the page to the back end (the shell's own commands
// only as far as the window's grants allow) and pushes events to it.
// Construct, use and destroy it on the main thread; emit() and the responders may be called from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::platform {

// Answers one command call once: the result as JSON text, or the error text the page's promise rejects with.
using CommandResponder = std::function<void(std::expected<std::string, std::string>)>;
using CommandHandler = std::function<void(std::string name, boost::json::value args, CommandResponder respond)>;

struct PageResponse {
  std::string content_type;
  std::string bytes;
};
// What the page protocol serves for a request path ("/", "/assets/x.js").
using PageLookup = std::function<std::optional<PageResponse>(std::string_view path)>;

enum class RunEventKind { exit_requested, exit, close_requested, destroyed };
struct RunEvent {
  RunEventKind kind;
  std::string window;             // close_requested, destroyed
  std::optional<int> exit_code;   // exit_requested through request_exit
};

struct WindowOptions {
  std::string label, title, page;  // page: the path loaded first, "index.html"
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool resizable = true, decorations = true, visible = true, focus = true, maximized = false, fullscreen = false;
  std::string icon_png;  // empty: no icon
  // "#rrggbb": what the window and the web view show until the page paints its own
  std::string background = "#000000";
};

struct ShellOptions {
  WindowOptions window;
  PageLookup page;
  std::string page_csp;  // the Content-Security-Policy of every page response
  CommandHandler on_command;
  std::function<void(const RunEvent&)> on_run_event;
  // Where a web link the page tries to navigate to goes instead: the user's browser. The window itself never
  // leaves the page's origin.
  std::function<void(std::string url)> open_link;
};

class DesktopShell {
public:
  // Initialises GTK and creates the window; run() shows it, open_page() gives it the web view and the page.
  explicit DesktopShell(ShellOptions options);
  ~DesktopShell();
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;

  // True when GTK can open a display here.
  static bool display_available();

  // Runs the event loop until the last window is closed or request_exit(); `setup` runs at the loop's first turn.
  // Returns the exit code.
  int run(const std::function<void()>& setup);
  // Creates the web view, its local storage and caches kept under `storage` (created when missing), and loads
  // the page (main thread, once).
  void open_page(const std::filesystem::path& storage);

  // Pushes events to the page's listeners; the payload is JSON text handed to the page as a string. The sink
  // may outlive the shell and then drops events.
  std::function<void(std::string event, std::string payload_json)> event_sink() const;
  // Ends the event loop with this code; callable from any thread, also after the shell is gone.
  std::function<void(int code)> exit_requester() const;
  // Brings the window forward: leave the minimised state, show, take the focus (main thread).
  void present(std::string_view label);

private:
  struct Core;
  static void emit(std::weak_ptr<Core> core, std::string event, std::string payload_json);
  std::shared_ptr<Core> core_;
};

}  // namespace kestrune::platform
