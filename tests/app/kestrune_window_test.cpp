// The program itself under a display: its window, the embedded page, the close path and the hand-over.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "fakes/fake_server.hpp"
#include "store/store.hpp"
#include "support/display.hpp"
#include "support/temp_dir.hpp"

// Xlib's macros (None, Bool, Status) clash with gtest, so its headers come last.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace kestrune::app {
namespace {

using kestrune::testing::read_text;
using kestrune::testing::TempDir;
using kestrune::testing::write_text;
using namespace std::chrono_literals;

// Each test stays inside ctest's 120 s limit even on a loaded machine.
constexpr auto startup_limit = 45s;

std::filesystem::path program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "kestrune";
}

// Polls a condition to a deadline; the program's start-up time is outside the test's control.
bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit = startup_limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class Program {
public:
  Program(const std::filesystem::path& exe, const std::filesystem::path& cwd, const std::filesystem::path& stderr_file,
          const std::vector<std::pair<std::string, std::optional<std::string>>>& env_changes)
      : stderr_file_(stderr_file) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      const std::string_view text(*entry);
      const auto name = text.substr(0, text.find('='));
      if (std::none_of(env_changes.begin(), env_changes.end(), [&](const auto& c) { return c.first == name; })) {
        env.emplace_back(text);
      }
    }
    for (const auto& [name, value] : env_changes) {
      if (value) {
        env.push_back(name + "=" + *value);
      }
    }
    std::vector<char*> envp;
    for (auto& entry : env) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string stderr_text() const { return read_text(stderr_file_); }
  void signal(int number) const { ::kill(pid_, number); }
  bool page_loaded() const { return stderr_text().find("page loaded: kestrune://localhost/index.html") != std::string::npos; }
  // The set-up hook ran: the window exists.
  bool set_up() const { return stderr_text().find("data folder: ") != std::string::npos; }
  // The exit code once the process ended within the limit.
  std::optional<int> wait_exit(std::chrono::seconds limit = startup_limit) {
    int status = 0;
    const bool ended = wait_for([&] { return exited_ = ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) {
      return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

private:
  std::filesystem::path stderr_file_;
  pid_t pid_ = 0;
  bool exited_ = false;
};

// libX11 is loaded with GTK but not linked into the tests; its few calls are looked up at run time.
struct X11 {
  Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
  Status (*query_tree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
  Status (*fetch_name)(Display*, Window, char**) = nullptr;
  int (*free)(void*) = nullptr;
  Status (*send_event)(Display*, Window, Bool, long, XEvent*) = nullptr;
  int (*flush)(Display*) = nullptr;

  X11() {
    intern_atom = reinterpret_cast<decltype(intern_atom)>(dlsym(RTLD_DEFAULT, "XInternAtom"));
    query_tree = reinterpret_cast<decltype(query_tree)>(dlsym(RTLD_DEFAULT, "XQueryTree"));
    fetch_name = reinterpret_cast<decltype(fetch_name)>(dlsym(RTLD_DEFAULT, "XFetchName"));
    free = reinterpret_cast<decltype(free)>(dlsym(RTLD_DEFAULT, "XFree"));
    send_event = reinterpret_cast<decltype(send_event)>(dlsym(RTLD_DEFAULT, "XSendEvent"));
    flush = reinterpret_cast<decltype(flush)>(dlsym(RTLD_DEFAULT, "XFlush"));
  }

  void windows_named(Display* display, Window parent, std::string_view title, std::vector<Window>& found) const {
    char* name = nullptr;
    if (fetch_name(display, parent, &name) && name) {
      if (title == name) {
        found.push_back(parent);
      }
      free(name);
    }
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    if (query_tree(display, parent, &root, &up, &children, &count)) {
      for (unsigned int index = 0; index < count; ++index) {
        windows_named(display, children[index], title, found);
      }
      if (children) {
        free(children);
      }
    }
  }

  // What a window manager sends when the user clicks the close button.
  int close_windows_named(std::string_view title) const {
    GdkDisplay* gdk_display = gdk_display_get_default();
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    // Windows of the programs come and go while the tree is walked.
    gdk_x11_display_error_trap_push(gdk_display);
    std::vector<Window> found;
    windows_named(display, DefaultRootWindow(display), title, found);
    for (const Window window : found) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = intern_atom(display, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(intern_atom(display, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      send_event(display, window, False, NoEventMask, &event);
    }
    flush(display);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return static_cast<int>(found.size());
  }
};

// The screen shows the page: its near-black background and the light text of its tab bar and workspace.
bool screen_shows_page(const std::filesystem::path& png) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!shot) {
    return false;
  }
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  long dark = 0, light = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      dark += p[0] == 0x0e && p[1] == 0x11 && p[2] == 0x16;
      light += p[0] > 200 && p[1] > 200 && p[2] > 200;
    }
  }
  gdk_pixbuf_save(shot, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return dark > 100'000 && light > 100;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(KestruneWindow, OpensThePageAndLogsTheClosePath) {
  KESTRUNE_NEED_DISPLAY();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  TempDir dir;
  const auto data = dir / "data";
  Program kestrune(program(), dir.path(), dir / "stderr.txt",
                   {{"KESTRUNE_DATA_DIR", data.string()}, {"KESTRUNE_LOG", "debug"}});
  // The web view's own processes start slowly on a loaded machine.
  ASSERT_TRUE(wait_for([&] { return kestrune.page_loaded(); }, 80s)) << kestrune.stderr_text();
  const auto shot = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kestrune-window.png";
  EXPECT_TRUE(wait_for([&] { return screen_shows_page(shot); }, 30s)) << "see " << shot;
  ASSERT_EQ(X11().close_windows_named("Kestrune"), 1);
  ASSERT_EQ(kestrune.wait_exit(), 0) << kestrune.stderr_text();

  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(data / "logs")) {
    logs.push_back(entry.path());
  }
  ASSERT_EQ(logs.size(), 1U);
  EXPECT_TRUE(std::regex_match(logs[0].filename().string(), std::regex(R"(kestrune-\d{4}-\d\d-\d\d\.log)")));
  const auto lines = lines_of(read_text(logs[0]));
  ASSERT_GE(lines.size(), 5U);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  kbw_lib data folder: .* \(release version\)$)")))
      << lines[0];
  const std::vector<std::string> tail(lines.end() - 4, lines.end());
  const std::vector<std::string> expected{
      "INFO  kbw_lib window 'main': close requested (by the user or the system)",
      "INFO  kbw_lib window 'main' destroyed",
      "INFO  kbw_lib exit requested: the last window was closed",
      "INFO  kbw_lib exit: shutting down",
  };
  for (std::size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(tail[index].substr(24), expected[index]);
  }
}

// Servers and tests run it without a window: no display needed, a termination signal ends it, also while its
// liquidation stream is still connecting (a host that accepts and never answers stands in for Binance's).
TEST(KestruneHeadless, RunsWithoutAWindowUntilTerminated) {
  TempDir dir;
  fakes::SilentListener binance;
  const auto overrides = dir / "net.json";
  write_text(overrides, fmt::format(R"({{"connect_to":{{"fstream.binance.com:443":"127.0.0.1:{}"}}}})", binance.port()));
  Program kestrune(program(), dir.path(), dir / "stderr.txt",
                   {{"KESTRUNE_DATA_DIR", (dir / "data").string()}, {"KESTRUNE_NET_OVERRIDES", overrides.string()},
                    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  ASSERT_TRUE(wait_for([&] { return kestrune.set_up(); })) << kestrune.stderr_text();
  ASSERT_TRUE(wait_for([&] { return binance.accepted() > 0; })) << kestrune.stderr_text();
  kestrune.signal(SIGTERM);
  ASSERT_EQ(kestrune.wait_exit(), 0) << kestrune.stderr_text();
  const auto log = read_text(dir / "data" / "logs" / std::filesystem::directory_iterator(dir / "data" / "logs")->path().filename());
  EXPECT_NE(log.find("INFO  kbw_lib::control::runtime control API: not part of this version\n"), std::string::npos);
  EXPECT_TRUE(log.ends_with("INFO  kbw_lib exit: shutting down\n")) << log;
  EXPECT_EQ(kestrune.stderr_text().find("page loaded"), std::string::npos);
}

// A market store that cannot be opened ends a run without a window at once, with the reason on standard error and
// a non-zero code: no page would tell, and a run without its store serves nothing. The file is left as it was.
TEST(KestruneHeadless, AStoreItCannotOpenEndsTheRunWithItsReason) {
  TempDir dir;
  const auto healthy = dir / "healthy.db";
  {
    auto store = store::open_store(healthy).value();
    ASSERT_TRUE(store->kv_set("settings", std::string(20000, 'x')));
  }
  const auto healthy_bytes = read_text(healthy);
  const auto store_with = [&](std::string bytes) {
    return [bytes = std::move(bytes)](const std::filesystem::path& data) {
      std::filesystem::create_directories(data);
      write_text(data / "tallowmere.db", bytes);
    };
  };
  const auto patched = [&](std::size_t at, std::string_view with) {
    auto bytes = healthy_bytes;
    bytes.replace(at, with.size(), with);
    return bytes;
  };
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> prepare;
    const char* reason;
    bool untouched = true;  // a schema that is not ours gets its missing tables before the failing index
  };
  const Case cases[] = {
      {"plain text in its place", store_with(std::string(4096, 'k')), "file is not a database"},
      {"cut inside the header", store_with(healthy_bytes.substr(0, 60)), "database disk image is malformed"},
      {"a garbled header", store_with(patched(0, "KESTRUNE NOTADB")), "file is not a database"},
      {"a page size that is none", store_with(patched(16, std::string("\x00\x03", 2))), "file is not a database"},
      {"cut after its first page", store_with(healthy_bytes.substr(0, 4096)), "database disk image is malformed"},
      {"a folder in its place",
       [](const std::filesystem::path& data) { std::filesystem::create_directories(data / "tallowmere.db"); },
       "unable to open database file"},
      {"the data folder is a file", [](const std::filesystem::path& data) { write_text(data, "x"); },
       "cannot create the data folder"},
      {"its trades table is a view",
       [](const std::filesystem::path& data) {
         std::filesystem::create_directories(data);
         SQLite::Database db((data / "tallowmere.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         db.exec("CREATE VIEW trades AS SELECT 1 AS ts");
       },
       "views may not be indexed", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    const auto data = run / "data";
    c.prepare(data);
    const auto file = data / "tallowmere.db";
    const auto before = std::filesystem::is_regular_file(file) ? read_text(file) : "";
    Program kestrune(program(), run.path(), run / "stderr.txt",
                     {{"KESTRUNE_DATA_DIR", data.string()},
                      {"DISPLAY", std::nullopt},
                      {"WAYLAND_DISPLAY", std::nullopt}});
    const auto code = kestrune.wait_exit();
    ASSERT_TRUE(code.has_value()) << "still running: " << kestrune.stderr_text();
    EXPECT_EQ(*code, 1);
    const auto text = kestrune.stderr_text();
    EXPECT_NE(text.find("Failed to setup app: market hub not started: "), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.reason << " not in: " << text;
    if (c.untouched && !before.empty()) {
      EXPECT_TRUE(read_text(file) == before) << "the file was changed";
    }
  }
}

// A copy of the program, so its portable data folder lands in the temporary folder.
class Instances : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::copy_file(program(), dir_ / "bin" / "kestrune");
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  }
  std::unique_ptr<Program> start(std::string_view name, const std::filesystem::path& cwd,
                                 std::optional<std::string> data_dir) const {
    return std::make_unique<Program>(dir_ / "bin" / "kestrune", cwd, dir_ / fmt::format("{}.txt", name),
                                     std::vector<std::pair<std::string, std::optional<std::string>>>{
                                         {"KESTRUNE_DATA_DIR", std::move(data_dir)},
                                         {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                         {"HOME", dir_.path().string()},
                                         {"XDG_DATA_HOME", std::nullopt},
                                         {"KESTRUNE_LOG", "debug"}});
  }
  TempDir dir_;
};

TEST_F(Instances, SecondStartHandsOverToTheFirst) {
  KESTRUNE_NEED_DISPLAY();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto first = start("first", dir_.path(), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return first->set_up(); })) << first->stderr_text();
  auto second = start("second", dir_.path(), std::nullopt);
  EXPECT_EQ(second->wait_exit(), 0);
  EXPECT_TRUE(wait_for([&] {
    return first->stderr_text().find("window 'main' brought forward") != std::string::npos;
  })) << first->stderr_text();
  EXPECT_EQ(X11().close_windows_named("Kestrune"), 1);
  EXPECT_EQ(first->wait_exit(), 0) << first->stderr_text();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "bin" / "kestrune-data" / "logs"));
}

// Set, even empty, the variable lets two instances run; the empty folder puts "logs" in the working folder.
TEST_F(Instances, DataFolderVariableLetsTwoRun) {
  KESTRUNE_NEED_DISPLAY();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  std::filesystem::create_directories(dir_ / "cwd");
  auto one = start("one", dir_ / "cwd", "");
  auto two = start("two", dir_ / "cwd", "");
  ASSERT_TRUE(wait_for([&] { return one->set_up() && two->set_up(); }))
      << one->stderr_text() << two->stderr_text();
  EXPECT_EQ(X11().close_windows_named("Kestrune"), 2);
  EXPECT_EQ(one->wait_exit(), 0) << one->stderr_text();
  EXPECT_EQ(two->wait_exit(), 0) << two->stderr_text();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "cwd" / "logs"));
}

// The window of the program, once the system shows it: where it is and what it shows.
class ShownWindow {
public:
  // The first mapped window titled "Kestrune", or none yet.
  static std::optional<ShownWindow> find() {
    GdkDisplay* gdk_display = gdk_display_get_default();
    Display* display = gdk_x11_display_get_xdisplay(gdk_display);
    gdk_x11_display_error_trap_push(gdk_display);
    std::vector<Window> found;
    X11().windows_named(display, DefaultRootWindow(display), "Kestrune", found);
    std::optional<ShownWindow> shown;
    for (const Window window : found) {
      GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display, window);
      if (foreign && gdk_window_is_viewable(foreign)) {
        shown.emplace(ShownWindow(foreign));
        break;
      }
      if (foreign) {
        g_object_unref(foreign);
      }
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return shown;
  }
  ShownWindow(ShownWindow&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
  ShownWindow& operator=(ShownWindow&& other) noexcept {
    std::swap(window_, other.window_);
    return *this;
  }
  ~ShownWindow() {
    if (window_) {
      g_object_unref(window_);
    }
  }

  Window xid() const { return gdk_x11_window_get_xid(window_); }
  // Where a point of the window, counted from its bottom left, lies on the screen.
  std::pair<int, int> from_bottom_left(int x, int y) const {
    int left = 0, top = 0;
    gdk_window_get_origin(window_, &left, &top);
    return {left + x, top + gdk_window_get_height(window_) - y};
  }

  // The share of the window's pixels that are light (every channel 0xc0 or more), or none when it could not
  // be read; saved to `png` when given.
  std::optional<double> light_share(const std::optional<std::filesystem::path>& png = std::nullopt) const {
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(window_, 0, 0, gdk_window_get_width(window_), gdk_window_get_height(window_));
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (!shot) {
      return std::nullopt;
    }
    const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    long light = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        light += p[0] >= 0xc0 && p[1] >= 0xc0 && p[2] >= 0xc0;
      }
    }
    if (png) {
      gdk_pixbuf_save(shot, png->c_str(), "png", nullptr, nullptr);
    }
    g_object_unref(shot);
    return static_cast<double>(light) / std::max(1, width * height);
  }

private:
  explicit ShownWindow(GdkWindow* window) : window_(window) {}
  GdkWindow* window_;
};

// The pointer and the keyboard of the X server, driven as a user would (XTest): the page in the window sees
// real input events. libXtst is loaded at run time like libX11, and stays loaded: the display keeps its
// extension record.
class Input {
public:
  Input() {
    if (void* xtst = dlopen("libXtst.so.6", RTLD_NOW)) {
      key_ = reinterpret_cast<decltype(key_)>(dlsym(xtst, "XTestFakeKeyEvent"));
      button_ = reinterpret_cast<decltype(button_)>(dlsym(xtst, "XTestFakeButtonEvent"));
      motion_ = reinterpret_cast<decltype(motion_)>(dlsym(xtst, "XTestFakeMotionEvent"));
    }
    keycode_ = reinterpret_cast<decltype(keycode_)>(dlsym(RTLD_DEFAULT, "XKeysymToKeycode"));
    focus_ = reinterpret_cast<decltype(focus_)>(dlsym(RTLD_DEFAULT, "XSetInputFocus"));
    flush_ = reinterpret_cast<decltype(flush_)>(dlsym(RTLD_DEFAULT, "XFlush"));
  }
  bool ready() const { return key_ && button_ && motion_ && keycode_ && focus_ && flush_; }

  // A click on the window's status bar (it does nothing there) gives the page the keyboard.
  // A window going away meanwhile is an error of the X server's to ignore.
  void focus(const ShownWindow& window) const {
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    const auto [x, y] = window.from_bottom_left(120, 6);
    motion_(display(), -1, x, y, 0);
    button_(display(), 1, True, 0);
    button_(display(), 1, False, 0);
    focus_(display(), window.xid(), RevertToParent, CurrentTime);
    flush_(display());
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
  }

  // Control held with one key, as for the page's tab shortcuts; `keysym` is the key's X keysym.
  void control_and(unsigned long keysym) const {
    constexpr unsigned long control_l = 0xffe3;
    const auto control = keycode_(display(), control_l);
    const auto key = keycode_(display(), keysym);
    key_(display(), control, True, 0);
    key_(display(), key, True, 0);
    key_(display(), key, False, 0);
    key_(display(), control, False, 0);
    flush_(display());
  }

private:
  static Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

  int (*key_)(Display*, unsigned int, Bool, unsigned long) = nullptr;
  int (*button_)(Display*, unsigned int, Bool, unsigned long) = nullptr;
  int (*motion_)(Display*, int, int, int, unsigned long) = nullptr;
  KeyCode (*keycode_)(Display*, KeySym) = nullptr;
  int (*focus_)(Display*, Window, int, Time) = nullptr;
  int (*flush_)(Display*) = nullptr;
};

// A stored key of a data folder's market store, read beside the running program; none while it is not there.
std::optional<std::string> stored_key(const std::filesystem::path& data_dir, const std::string& key) {
  try {
    SQLite::Database db((data_dir / "tallowmere.db").string(), SQLite::OPEN_READONLY, /*busyTimeoutMs=*/5000);
    SQLite::Statement query(db, "SELECT v FROM kv WHERE k = ?");
    query.bind(1, key);
    if (query.executeStep()) {
      return query.getColumn(0).getString();
    }
  } catch (const std::exception&) {
    // not created yet
  }
  return std::nullopt;
}

// The window's frames from when it is first shown until `window` has passed, each checked for light pixels,
// some saved under `name`; the largest light share seen.
double watch_first_frames(const std::string& name, std::chrono::milliseconds window = 2000ms) {
  std::optional<ShownWindow> shown;
  EXPECT_TRUE(wait_for([&] { return (shown = ShownWindow::find()).has_value(); }, 80s)) << "no window shown";
  if (!shown) {
    return 1;
  }
  const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const auto start = std::chrono::steady_clock::now();
  double lightest = 0;
  for (int frame = 0; std::chrono::steady_clock::now() - start < window; ++frame) {
    const auto png = frame % 10 == 0 ? std::optional(dir / fmt::format("{}-frame-{:02}.png", name, frame)) : std::nullopt;
    if (const auto share = shown->light_share(png)) {
      lightest = std::max(lightest, *share);
    }
  }
  return lightest;
}

// Two first starts of the window, each on a fresh data folder: the second opens the default document, not the
// tabs the first showed, and nothing of the web view's is kept outside the data folder. From the moment the
// window shows, it shows the page's dark background, never a white frame.
TEST_F(Instances, AFreshDataFolderStartsClean) {
  KESTRUNE_NEED_DISPLAY();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const auto first_dir = dir_ / "first-data";
  std::filesystem::create_directories(first_dir);
  {
    // A document of the first run's own, without the watch list, so its page saves it again at once.
    auto store = store::open_store(first_dir / "tallowmere.db");
    ASSERT_TRUE(store) << store.error();
    (*store)->kv_set("ui:state", R"({"v":1,"active":"tabFirst","tzMigrated":true,)"
                                 R"("tabs":[{"id":"tabFirst","name":"First run","symbol":"ETHUSDT","tfMin":5}]})");
  }
  auto first = start("first", dir_.path(), first_dir.string());
  EXPECT_LT(watch_first_frames("first-start"), 0.02) << "see first-start-frame-*.png";
  ASSERT_TRUE(wait_for([&] { return stored_key(first_dir, "ui:state").value_or("").find("favs") != std::string::npos; }, 80s))
      << first->stderr_text();
  ASSERT_EQ(X11().close_windows_named("Kestrune"), 1);
  ASSERT_EQ(first->wait_exit(), 0) << first->stderr_text();

  const auto second_dir = dir_ / "second-data";
  auto second = start("second", dir_.path(), second_dir.string());
  EXPECT_LT(watch_first_frames("second-start"), 0.02) << "see second-start-frame-*.png";
  // The default document has no watch list yet: the page fills it and saves the document.
  ASSERT_TRUE(wait_for([&] { return stored_key(second_dir, "ui:state").has_value(); }, 80s))
      << "the second run saved no document of its own: it restored one\n" << second->stderr_text();
  const auto saved = boost::json::parse(*stored_key(second_dir, "ui:state"));
  const auto& tabs = saved.at("tabs").as_array();
  ASSERT_EQ(tabs.size(), 1U);
  EXPECT_EQ(tabs[0].at("symbol"), "BTCUSDT");
  EXPECT_EQ(tabs[0].at("name"), "BTCUSDT");
  ASSERT_EQ(X11().close_windows_named("Kestrune"), 1);
  ASSERT_EQ(second->wait_exit(), 0) << second->stderr_text();
  // The web view's storage went with each data folder, none to the per-user folders.
  EXPECT_TRUE(std::filesystem::exists(first_dir / "webview"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".local" / "share" / "kestrune"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / ".cache" / "kestrune"));
}

// The tab ids of a saved UI document and its active tab; empty while none is saved.
std::pair<std::vector<std::string>, std::string> saved_tabs(const std::optional<std::string>& doc) {
  std::pair<std::vector<std::string>, std::string> tabs;
  if (!doc) {
    return tabs;
  }
  const auto value = boost::json::parse(*doc);
  for (const auto& tab : value.at("tabs").as_array()) {
    tabs.first.emplace_back(tab.at("id").as_string());
  }
  tabs.second = value.at("active").as_string();
  return tabs;
}

// The page in the window keeps its document in the back end's store: tabs it opens are saved through kv_set,
// and after a restart the page shows the saved tabs again and saves its next change on top of them.
TEST_F(Instances, ThePageKeepsItsStateAcrossARestart) {
  KESTRUNE_NEED_DISPLAY();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const Input input;
  ASSERT_TRUE(input.ready()) << "libXtst.so.6 is missing (Debian's libxtst6)";
  const auto data = dir_ / "data";
  const auto saved = [&] { return saved_tabs(stored_key(data, "ui:state")); };
  constexpr unsigned long letter_t = 0x74, digit_2 = 0x32;

  auto first = start("first", dir_.path(), data.string());
  // The page fills the default document's watch list and saves it: it runs.
  ASSERT_TRUE(wait_for([&] { return stored_key(data, "ui:state").value_or("").find("favs") != std::string::npos; }, 80s))
      << first->stderr_text();
  const auto chart_tab = saved().first;
  ASSERT_EQ(chart_tab.size(), 1U);
  std::optional<ShownWindow> window;
  ASSERT_TRUE(wait_for([&] { return (window = ShownWindow::find()).has_value(); }));
  input.focus(*window);
  // Two new tabs, each saved as it opens; the last one is in front.
  for (const std::size_t count : {2U, 3U}) {
    input.control_and(letter_t);
    ASSERT_TRUE(wait_for([&] { return saved().first.size() == count; })) << first->stderr_text();
  }
  const auto [tabs, front] = saved();
  EXPECT_EQ(tabs[0], chart_tab[0]);
  EXPECT_EQ(front, tabs[2]);
  ASSERT_EQ(X11().close_windows_named("Kestrune"), 1);
  ASSERT_EQ(first->wait_exit(), 0) << first->stderr_text();

  // Control+2 brings the second tab to the front once the page is up (pressing it again changes nothing); a
  // page that had not restored the document would have one tab of a new id and save that instead.
  auto second = start("second", dir_.path(), data.string());
  ASSERT_TRUE(wait_for([&] { return (window = ShownWindow::find()).has_value(); }, 80s)) << second->stderr_text();
  ASSERT_TRUE(wait_for([&] {
    input.focus(*window);
    input.control_and(digit_2);
    return wait_for([&] { return saved().second == tabs[1]; }, std::chrono::seconds(1));
  }, 80s)) << second->stderr_text();
  EXPECT_EQ(saved().first, tabs);
  ASSERT_EQ(X11().close_windows_named("Kestrune"), 1);
  ASSERT_EQ(second->wait_exit(), 0) << second->stderr_text();
}

}  // namespace
}  // namespace kestrune::app
