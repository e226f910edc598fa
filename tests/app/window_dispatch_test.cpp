// The page in the desktop window calls the real command table through the shell's script bridge.
#include <gtk/gtk.h>

#include <map>

#include <gtest/gtest.h>

#include "app/backend.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/main_thread.hpp"
#include "support/display.hpp"
#include "support/temp_dir.hpp"
#include "types/json_write.hpp"

namespace kestrune::app {
namespace {

// The page reports what its calls gave back; "report" is answered by the test, every other call by the table.
constexpr std::string_view page_script = R"JS(
const bridge = window.__KESTRUNE_BRIDGE__;
const out = {};
out.ping = await bridge.invoke("ping");
try { await bridge.invoke("no_such_command", { a: 1 }); } catch (error) { out.missing = error; }
await bridge.invoke("report", out);
)JS";

const std::map<std::string, platform::PageResponse, std::less<>> page_files{
    {"/index.html",
     {"text/html", R"(<!doctype html><html><body><script type="module" src="/page.js"></script></body></html>)"}},
    {"/page.js", {"text/javascript", std::string(page_script)}},
};

void close_every_window() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    gtk_window_close(GTK_WINDOW(item->data));
  }
  g_list_free(windows);
}

TEST(WindowDispatch, PageGetsPongAndTheTablesError) {
  KESTRUNE_NEED_DISPLAY();
  Backend backend(AppConfig{});
  backend.runtime().start();
  const auto table = backend.invoke_handler();
  std::optional<std::string> report;
  platform::DesktopShell shell(platform::ShellOptions{
      .window = {.label = "main", .title = "Dispatch test", .page = "index.html", .width = 800, .height = 600},
      .page = [](std::string_view path) -> std::optional<platform::PageResponse> {
        const auto it = page_files.find(path == "/" ? "/index.html" : path);
        return it == page_files.end() ? std::nullopt : std::optional(it->second);
      },
      .page_csp = "default-src 'self'; script-src 'self'",
      .on_command =
          [&](std::string name, boost::json::value args, platform::CommandResponder respond) {
            if (name != "report") {
              table(std::move(name), std::move(args), std::move(respond));
              return;
            }
            report = types::write_json(args);
            respond("null");
            platform::run_on_main_thread(&close_every_window);
          },
  });
  // A page that never reports fails the test instead of hanging it; the web view starts slowly on a loaded machine.
  auto give_up = shell.exit_requester();
  const guint deadline = g_timeout_add_seconds(
      100, [](gpointer exit) -> gboolean {
        (*static_cast<std::function<void(int)>*>(exit))(99);
        return G_SOURCE_REMOVE;
      },
      &give_up);
  kestrune::testing::TempDir storage;
  const int code = shell.run([&] { shell.open_page(storage.path()); });
  if (code != 99) {
    g_source_remove(deadline);
  }
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(report);
  // The page's report travels as a dynamic document, which is written with sorted keys.
  EXPECT_EQ(*report, R"({"missing":"Command no_such_command not found","ping":"pong"})");
}

}  // namespace
}  // namespace kestrune::app
