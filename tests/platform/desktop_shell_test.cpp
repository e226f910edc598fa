/*
 * Runs the real desktop shell with small pages served from memory and checks what they can and
 * cannot do. A page test prepares options, arms a deadline and calls run, whose setup callback
 * opens the page; the page's script then calls the bridge, and the command handler stores what it
 * reports. The handler or a callback finally closes the windows, which makes run return, and only
 * then are the stored results checked. Because callbacks write into locals of the test and into
 * the fixture's event list, those must outlive the shell. One test opens no page and ends the run
 * by an exit code instead.
 */
#include "platform/desktop_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/main_thread.hpp"
#include "support/display.hpp"
#include "support/temp_dir.hpp"
#include "types/json_write.hpp"

namespace kestrune::platform {
namespace {

// The page reports what reached it: a round trip, a rejected call, an event, local storage and the policy.
constexpr std::string_view test_script = R"JS(
const bridge = window.__KESTRUNE_BRIDGE__;
const out = {};
out.echo = await bridge.invoke("echo", { n: 1, text: "a\"b" });
try { await bridge.invoke("fail"); } catch (error) { out.failure = error; }
try { eval("1"); out.eval = "allowed"; } catch { out.eval = "refused"; }
localStorage.setItem("k", "v");
out.storage = localStorage.getItem("k");
out.title = document.getElementById("s").textContent;
await bridge.listen("news", async (payload) => {
  out.news = payload.payload;
  await bridge.invoke("report", out);
});
await bridge.invoke("ready");
)JS";

// The transparent std::less<> lets find take the string_view path without building a string. Each
// response is a content type and its bytes.
const std::map<std::string, PageResponse, std::less<>> test_files{
    {"/index.html",
     {"text/html", R"(<!doctype html><html><body><div id="s">test page</div>)"
                   R"(<script type="module" crossorigin src="/test.js"></script></body></html>)"}},
    {"/test.js", {"text/javascript", std::string(test_script)}},
};

// The shell's own commands as the page meets them: listen and unlisten go through, the rest are refused; then
// the page tries to leave for the web.
constexpr std::string_view grants_script = R"JS(
const bridge = window.__KESTRUNE_BRIDGE__;
const out = { refused: [] };
const stop = await bridge.listen("news", () => {});
out.listen = typeof stop;
stop();
for (const cmd of ["plugin:updater|check", "plugin:window|set_title", "plugin:app|version"]) {
  try { await bridge.invoke(cmd, {}); out.refused.push("answered"); } catch (error) { out.refused.push(error); }
}
out.unlisten = await bridge.invoke("plugin:event|unlisten", { event: "news", eventId: 1 });
await bridge.invoke("report", out);
location.href = "https://example.com/away";
)JS";

const std::map<std::string, PageResponse, std::less<>> grants_files{
    {"/index.html",
     {"text/html", R"(<!doctype html><html><body><script type="module" src="/grants.js"></script></body></html>)"}},
    {"/grants.js", {"text/javascript", std::string(grants_script)}},
};

// A right-click reaches the page, which draws its own menus; a turn later it says so again, by which time the
// web view would have shown a menu of its own.
constexpr std::string_view menu_script = R"JS(
const bridge = window.__KESTRUNE_BRIDGE__;
const out = { contextmenu: 0 };
addEventListener("contextmenu", () => {
  out.contextmenu++;
  setTimeout(() => bridge.invoke("report", out), 0);
});
document.body.style.height = "100vh";
await bridge.invoke("ready");
)JS";

const std::map<std::string, PageResponse, std::less<>> menu_files{
    {"/index.html",
     {"text/html", R"(<!doctype html><html><body><script type="module" src="/menu.js"></script></body></html>)"}},
    {"/menu.js", {"text/javascript", std::string(menu_script)}},
};

// A closed select under the page's own base styles; the page says where it is once it has been painted.
constexpr std::string_view select_script = R"JS(
const bridge = window.__KESTRUNE_BRIDGE__;
await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
const box = document.getElementById("type").getBoundingClientRect();
await bridge.invoke("ready", { left: box.left, top: box.top, width: box.width, height: box.height });
)JS";

// Reads the stylesheet the real page uses, by a path relative to the test data. A file that cannot
// be opened gives an empty text, so the caller has to check for that before trusting any colours.
std::string page_stylesheet() {
  std::ifstream file(std::filesystem::path(KESTRUNE_TEST_DATA) / ".." / ".." / "web" / "src" / "shell" / "shell.css");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Outside text that would break out of a script if it were spliced into one.
constexpr std::string_view news_payload = R"({"title":"');throw 1;//</script>\u2028"})";

// Holds the options the tests start from and the run events they receive. The event callback keeps
// a pointer to the fixture, which is sound because every shell here is destroyed before the test
// body ends.
class Shell : public ::testing::Test {
protected:
  // Tests take these options and replace single members, such as the page source or the policy,
  // before handing them to a shell. The policy allows scripts only from the page's own origin,
  // which is also what makes eval fail in the first test.
  ShellOptions options(CommandHandler on_command) {
    return ShellOptions{
        .window = {.label = "main", .title = "Shell test", .page = "index.html", .width = 800, .height = 600,
                   .min_width = 340, .min_height = 480},
        .page = [](std::string_view path) -> std::optional<PageResponse> {
          // The root path stands for the index page. Any path not in the map yields nothing, which
          // tells the shell there is no such page.
          const auto it = test_files.find(path == "/" ? "/index.html" : path);
          return it == test_files.end() ? std::nullopt : std::optional(it->second);
        },
        .page_csp = "default-src 'self'; script-src 'self'",
        .on_command = std::move(on_command),
        .on_run_event = [this](const RunEvent& event) { events_.push_back(event); },
    };
  }
  // A page that never answers fails the test instead of hanging it.
  static void arm_deadline(const DesktopShell& shell) {
    // After 90 seconds the run is ended with code 99, which none of the tests expects. The exit
    // function is copied to the heap because this call returns long before the timer fires. GLib's
    // destroy callback, the last argument, deletes the copy when the source goes away, so the
    // timer callback must not delete it.
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, 90,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void(int)>*>(data))(99);
          return G_SOURCE_REMOVE;
        },
        new std::function<void(int)>(shell.exit_requester()),
        [](gpointer data) { delete static_cast<std::function<void(int)>*>(data); });
  }

  // Events in the order they arrived; the tests compare that order.
  std::vector<RunEvent> events_;
};

TEST_F(Shell, PageRoundTripEventAndClose) {
  KESTRUNE_NEED_DISPLAY();
  std::optional<boost::json::value> report;
  kestrune::testing::TempDir storage;
  // Declared empty first, because the handler below captures the variable and uses the shell
  // through it once the page is running.
  std::unique_ptr<DesktopShell> shell;
  shell = std::make_unique<DesktopShell>(options([&](std::string name, boost::json::value args,
                                                     CommandResponder respond) {
    if (name == "echo") {
      // A responder takes its result as JSON text, so the arguments are written out again and
      // reach the page as an equal object.
      respond(types::write_json(args));
    } else if (name == "fail") {
      // An unexpected value rejects the promise in the page. The quotes in the text check that it
      // is escaped on the way.
      respond(std::unexpected(std::string("no such \"thing\"")));
    } else if (name == "ready") {
      // The page registers its listener before it sends ready, so the event that follows cannot
      // arrive too early. The join makes this handler wait for the sending thread, so the sink
      // must not itself wait for this handler to finish.
      respond("null");
      // Events come from background threads.
      std::thread([sink = shell->event_sink()] { sink("news", std::string(news_payload)); }).join();
    } else if (name == "report") {
      report = std::move(args);
      respond("null");
      // WebKit's storage process writes the folder on its own time: the window closes once it is there.
      run_on_main_thread([folder = storage / "webview" / "data" / "localstorage"] {
        // State of the polling below. It lives on the heap because the timer outlasts the call
        // that starts it.
        struct Wait {
          std::filesystem::path folder;
          int polls_left = 200;  // ten seconds, then the check below says it is missing
        };
        // Polling every 50 milliseconds keeps the main loop running while the folder is awaited; a
        // blocking wait would stall the shell, which runs on the same loop.
        g_timeout_add(
            50,
            [](gpointer data) -> gboolean {
              auto* wait = static_cast<Wait*>(data);
              if (!std::filesystem::exists(wait->folder) && --wait->polls_left > 0) {
                return G_SOURCE_CONTINUE;
              }
              // The state is freed only on the path that ends the timer, since the next poll still
              // needs it after G_SOURCE_CONTINUE.
              delete wait;
              GList* windows = gtk_window_list_toplevels();
              for (GList* item = windows; item; item = item->next) {
                // gtk_window_close only requests the close, as a click on the title bar button
                // does. That is why the run events begin with close_requested.
                gtk_window_close(GTK_WINDOW(item->data));
              }
              g_list_free(windows);
              return G_SOURCE_REMOVE;
            },
            new Wait{folder});
      });
    }
  }));
  // Has to be armed before run, which does not return until the shell exits.
  arm_deadline(*shell);
  bool setup_ran = false;
  EXPECT_EQ(shell->run([&] {
    setup_ran = true;
    shell->open_page(storage / "webview");
  }), 0);
  EXPECT_TRUE(setup_ran);
  // Destroying the shell first means that nothing can add to the report or the events while they
  // are checked.
  shell.reset();
  // The page's local storage lives in the folder it was given.
  EXPECT_TRUE(std::filesystem::exists(storage / "webview" / "data" / "localstorage"));
  ASSERT_TRUE(report);
  // The keys are expected in alphabetical order, not in the order in which the script set them.
  // The news title comes back with its quote, script tag and line separator intact, so the payload
  // travelled as data.
  EXPECT_EQ(types::write_json(*report),
            R"({"echo":{"n":1,"text":"a\"b"},"eval":"refused","failure":"no such \"thing\"",)"
            R"("news":{"title":"');throw 1;//</script>)" "\u2028" R"("},"storage":"v","title":"test page"})");
  // Closing the only window runs through four steps: the request, the window's end, the request to
  // exit and the exit itself. The exit request has no code here because nobody asked for one.
  ASSERT_EQ(events_.size(), 4U);
  EXPECT_EQ(events_[0].kind, RunEventKind::close_requested);
  EXPECT_EQ(events_[0].window, "main");
  EXPECT_EQ(events_[1].kind, RunEventKind::destroyed);
  EXPECT_EQ(events_[2].kind, RunEventKind::exit_requested);
  EXPECT_FALSE(events_[2].exit_code);
  EXPECT_EQ(events_[3].kind, RunEventKind::exit);
}

TEST_F(Shell, PluginCommandsFollowTheGrantsAndLinksLeaveForTheBrowser) {
  KESTRUNE_NEED_DISPLAY();
  std::optional<boost::json::value> report;
  std::vector<std::string> opened;
  std::vector<std::string> program_calls;
  auto shell_options = options([&](std::string name, boost::json::value args, CommandResponder respond) {
    // Records each command that reaches the program, so a plugin call leaking past the shell would
    // show up in the list.
    program_calls.push_back(name);
    if (name == "report") {
      report = std::move(args);
    }
    respond("null");
  });
  shell_options.page = [](std::string_view path) -> std::optional<PageResponse> {
    const auto it = grants_files.find(path == "/" ? "/index.html" : path);
    return it == grants_files.end() ? std::nullopt : std::optional(it->second);
  };
  // A link to another site is handed over here instead of being loaded. The script awaits its
  // report before it navigates, so the report is already stored when the first link closes the
  // windows. Any further link would still be recorded and fail the comparison at the end.
  shell_options.open_link = [&opened](std::string url) {
    opened.push_back(std::move(url));
    if (opened.size() == 1) {
      run_on_main_thread([] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
          gtk_window_close(GTK_WINDOW(item->data));
        }
        g_list_free(windows);
      });
    }
  };
  DesktopShell shell(std::move(shell_options));
  arm_deadline(shell);
  kestrune::testing::TempDir storage;
  EXPECT_EQ(shell.run([&] { shell.open_page(storage / "webview"); }), 0);
  ASSERT_TRUE(report);
  EXPECT_EQ(types::write_json(*report),
            R"({"listen":"function","refused":["plugin command not allowed: plugin:updater|check",)"
            R"("plugin command not allowed: plugin:window|set_title",)"
            R"("plugin command not available: plugin:app|version"],"unlisten":null})");
  // Only the page's own command reached the program's handler.
  EXPECT_EQ(program_calls, std::vector<std::string>{"report"});
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/away"});
}

// The window's own widgets, found from its toplevels: the web view, and any menu shown.
GtkWidget* web_view() {
  // Returns a borrowed pointer, or null if no window holds a web view. The list is the caller's to
  // free, the windows in it are not.
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item && !found; item = item->next) {
    GtkWidget* child = GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
    // The type is looked up by its registered name. If WebKit has not registered it yet the lookup
    // gives 0, and no widget matches.
    if (child && g_type_is_a(G_OBJECT_TYPE(child), g_type_from_name("WebKitWebView"))) {
      found = child;
    }
  }
  g_list_free(windows);
  return found;
}

// GTK 3 puts a menu into a popup window of its own, so an open menu shows up among the toplevels.
// Visibility is checked because such a window can exist while its menu is closed.
int menus_shown() {
  GList* windows = gtk_window_list_toplevels();
  int shown = 0;
  for (GList* item = windows; item; item = item->next) {
    GtkWidget* child = GTK_IS_BIN(item->data) ? gtk_bin_get_child(GTK_BIN(item->data)) : nullptr;
    shown += child && GTK_IS_MENU(child) && gtk_widget_get_visible(GTK_WIDGET(item->data)) ? 1 : 0;
  }
  g_list_free(windows);
  return shown;
}

// Sends a press and a release of button 3 straight into GTK's dispatch, without the display
// server. The coordinates are relative to the widget's window, so the widget must already be
// realized; the tests ensure that by waiting for the page's ready call.
void right_click(GtkWidget* widget, double x, double y) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
  for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops the event's reference to its window, so the event has to own one.
    // Without the extra reference each click would release a window that belongs to the widget.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 3;
    // GTK consults the device of a pointer event while routing it, and a freshly made event has
    // none.
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

TEST_F(Shell, ARightClickReachesThePageAndOpensNoMenuOfTheWebView) {
  KESTRUNE_NEED_DISPLAY();
  std::optional<boost::json::value> report;
  // Optional so that "no menus were open" can be told from "never counted".
  std::optional<int> menus;
  auto shell_options = options([&](std::string name, boost::json::value args, CommandResponder respond) {
    respond("null");
    if (name == "ready") {
      run_on_main_thread([] { right_click(web_view(), 200, 200); });
    } else if (name == "report" && !report) {
      // Only the first report is taken. The script sends it from a zero timeout after the
      // contextmenu event, so the web view has had its chance to open a menu before the count is
      // made.
      report = std::move(args);
      run_on_main_thread([&menus] {
        menus = menus_shown();
        // a menu's own window is no window to close
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
          if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL) {
            gtk_window_close(GTK_WINDOW(item->data));
          }
        }
        g_list_free(windows);
      });
    }
  });
  shell_options.page = [](std::string_view path) -> std::optional<PageResponse> {
    const auto it = menu_files.find(path == "/" ? "/index.html" : path);
    return it == menu_files.end() ? std::nullopt : std::optional(it->second);
  };
  DesktopShell shell(std::move(shell_options));
  arm_deadline(shell);
  kestrune::testing::TempDir storage;
  EXPECT_EQ(shell.run([&] { shell.open_page(storage / "webview"); }), 0);
  ASSERT_TRUE(report);
  // Exactly 1: the click reached the page and was not delivered twice.
  EXPECT_EQ(types::write_json(*report), R"({"contextmenu":1})");
  EXPECT_EQ(menus, 0);
}

// The page's colours reach its native controls: the alert editor's "Type" was white with light-grey text.
TEST_F(Shell, ASelectTakesThePagesBackgroundNotTheDesktopThemes) {
  KESTRUNE_NEED_DISPLAY();
  const std::map<std::string, PageResponse, std::less<>> select_files{
      {"/index.html",
       {"text/html", R"(<!doctype html><html><head><link rel="stylesheet" href="/shell.css"></head><body>)"
                     R"(<select id="type" style="position:fixed;left:20px;top:20px;width:240px;height:28px">)"
                     R"(<option>Price</option></select><script type="module" src="/select.js"></script></body></html>)"}},
      {"/shell.css", {"text/css", page_stylesheet()}},
      {"/select.js", {"text/javascript", std::string(select_script)}},
  };
  // Without the stylesheet the select would take its default look, and the colour check would fail
  // for the wrong reason.
  ASSERT_FALSE(select_files.at("/shell.css").bytes.empty());
  // The select's place in the page, in whole pixels.
  struct Box {
    int left = 0, top = 0, width = 0, height = 0;
  };
  Box box;
  // Pixels along the select's middle row, right of its text and left of its arrow.
  std::vector<std::uint32_t> row;
  auto shell_options = options([&](std::string name, boost::json::value args, CommandResponder respond) {
    respond("null");
    if (name != "ready") {
      return;
    }
    const auto& rect = args.as_object();
    // to_number accepts integers and fractions alike. That matters because a whole number such as
    // 20 may be parsed as an integer, and as_double would refuse it.
    box = {static_cast<int>(rect.at("left").to_number<double>()), static_cast<int>(rect.at("top").to_number<double>()),
           static_cast<int>(rect.at("width").to_number<double>()),
           static_cast<int>(rect.at("height").to_number<double>())};
    // The callbacks hold pointers to box and row. Both stay alive because run returns only after
    // the windows close, and it is the snapshot callback that closes them.
    run_on_main_thread([&box, &row] {
      webkit_web_view_get_snapshot(
          WEBKIT_WEB_VIEW(web_view()), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
          [](GObject* view, GAsyncResult* result, gpointer data) {
            auto& [shot_box, shot_row] = *static_cast<std::pair<Box*, std::vector<std::uint32_t>*>*>(data);
            // A failed snapshot gives no surface. The row then stays empty and the windows are
            // still closed, so the test ends with a clear failure instead of running into the
            // deadline.
            if (cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
              // Cairo requires a flush before the pixels of a surface are read directly.
              cairo_surface_flush(surface);
              const auto* pixels = cairo_image_surface_get_data(surface);
              const int stride = cairo_image_surface_get_stride(surface);
              const int y = shot_box->top + shot_box->height / 2;
              // With the select at left 20 and 240 wide, this samples x from 140 up to but not
              // including 220, which is 80 pixels. Its middle row is y = 20 + 28 / 2 = 34.
              for (int x = shot_box->left + 120; x < shot_box->left + shot_box->width - 40; ++x) {
                // A row is stride bytes long, which may be more than four bytes times the width,
                // so the offset must use the stride. Each pixel is one 32-bit word.
                shot_row->push_back(*reinterpret_cast<const std::uint32_t*>(pixels + y * stride + x * 4));
              }
              cairo_surface_destroy(surface);
            }
            // The pair was allocated for this one callback and is freed here whether or not there
            // was a picture.
            delete static_cast<std::pair<Box*, std::vector<std::uint32_t>*>*>(data);
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item; item = item->next) {
              gtk_window_close(GTK_WINDOW(item->data));
            }
            g_list_free(windows);
          },
          new std::pair<Box*, std::vector<std::uint32_t>*>(&box, &row));
    });
  });
  shell_options.page = [&select_files](std::string_view path) -> std::optional<PageResponse> {
    const auto it = select_files.find(path == "/" ? "/index.html" : path);
    return it == select_files.end() ? std::nullopt : std::optional(it->second);
  };
  // The select is placed by an inline style attribute, which the policy must allow; scripts remain
  // limited to the page's own files.
  shell_options.page_csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
  DesktopShell shell(std::move(shell_options));
  arm_deadline(shell);
  kestrune::testing::TempDir storage;
  EXPECT_EQ(shell.run([&] { shell.open_page(storage / "webview"); }), 0);
  // The expected width is 240. Below 161 the sampled range would hold no pixels at all, and the
  // colour loop would pass without checking anything.
  ASSERT_GT(box.width, 200);
  ASSERT_FALSE(row.empty());
  // --bg is #0e1116; the desktop theme's button face is near white.
  for (const std::uint32_t pixel : row) {
    // The differences of the three channels are added up. A slightly shaded background stays
    // within 24, while a light grey such as #f0f0f0 is off by 226 + 223 + 218 = 667.
    const int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
    EXPECT_LE(std::abs(red - 0x0e) + std::abs(green - 0x11) + std::abs(blue - 0x16), 24)
        << std::hex << "pixel " << pixel;
  }
}

TEST_F(Shell, ExitWithACode) {
  KESTRUNE_NEED_DISPLAY();
  DesktopShell shell(options([](std::string, boost::json::value, CommandResponder respond) { respond("null"); }));
  arm_deadline(shell);
  // The requester is a copyable function, so a thread can hold its own copy and needs no reference
  // to the shell.
  const auto exit = shell.exit_requester();
  // The exit is requested from another thread while setup is still running, so the request has to
  // be kept until run can act on it. The code given is the value run returns.
  EXPECT_EQ(shell.run([exit] { std::thread([exit] { exit(3); }).join(); }), 3);
  // No page was opened and no window was closed by hand, so only the two exit events appear, and
  // this time the request carries the code.
  ASSERT_EQ(events_.size(), 2U);
  EXPECT_EQ(events_[0].kind, RunEventKind::exit_requested);
  EXPECT_EQ(events_[0].exit_code, 3);
  EXPECT_EQ(events_[1].kind, RunEventKind::exit);
}

}  // namespace
}  // namespace kestrune::platform
