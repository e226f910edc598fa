#include "app/run.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <functional>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "app/allocator.hpp"
#include "app/app_context.hpp"
#include "app/backend.hpp"
#include "app/control_runtime.hpp"
#include "app/log/logging.hpp"
#include "app/setup.hpp"
#include "log/log.hpp"
#include "net/http_client.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/folders.hpp"
#include "platform/main_thread.hpp"
#include "platform/notifier.hpp"
#include "platform/single_instance.hpp"
#include "remote/remote_state.hpp"

namespace kestrune::app {
namespace {

constexpr std::string_view log_target = "kbw_lib";
constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

[[noreturn]] void fatal(std::string_view message, int code) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(code);
}

// Built on a thread of its own with a large stack; the main thread waits for it and does nothing else.
AppContext build_context_on_large_stack() {
  struct Job {
    std::optional<AppContext> context;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_bytes);
  pthread_t thread;
  const auto body = [](void* data) -> void* {
    pthread_setname_np(pthread_self(), "gen-context");
    try {
      static_cast<Job*>(data)->context = build_app_context(assets::embedded_assets());
    } catch (const std::exception&) {
      // reported below: the context stays empty
    }
    return nullptr;
  };
  const int created = pthread_create(&thread, &attributes, body, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    fatal("unable to create thread with 8MiB stack", 1);
  }
  pthread_join(thread, nullptr);
  if (!job.context) {
    fatal("the generated context panicked during creation", 101);
  }
  return std::move(*job.context);
}

bool wants_headless(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    if (std::string_view(argv[index]) == "--headless") {
      return true;
    }
  }
  const auto set = [](const char* name) {
    const auto value = platform::env(name);
    return value && !value->empty();
  };
  return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

// "--remote-port N": the headless loopback server's port for this run (0: any free one), so that several
// test runs can serve side by side.
std::optional<std::uint16_t> loopback_port_arg(int argc, char** argv) {
  for (int index = 1; index + 1 < argc; ++index) {
    if (std::string_view(argv[index]) != "--remote-port") {
      continue;
    }
    const std::string_view text(argv[index + 1]);
    std::uint16_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size()) {
      fatal(fmt::format("--remote-port '{}' is not a port number (expected 0 to 65535)", text), 2);
    }
    return port;
  }
  return std::nullopt;
}

std::string hand_over_message(int argc, char** argv) {
  std::string message;
  for (int index = 0; index < argc; ++index) {
    message.append(argv[index]).push_back('\0');
  }
  std::error_code ec;
  return message + std::filesystem::current_path(ec).string();
}

// The desktop window keeps its web storage in the data folder, so a new folder starts clean and a wipe takes it.
constexpr std::string_view web_view_folder = "webview";

// `with_data_dir` runs once the data folder is chosen and wiped, before the rest of the set-up.
void run_setup(const Application& app, const std::function<void(const std::filesystem::path&)>& with_data_dir = {}) {
  auto data_dir = prepare_data_dir(app);
  if (!data_dir) {
    fatal(fmt::format("Failed to setup app: {}", data_dir.error()), 1);
  }
  if (with_data_dir) {
    with_data_dir(*data_dir);
  }
  if (auto ready = setup_app(app, *data_dir); !ready) {
    fatal(fmt::format("Failed to setup app: {}", ready.error()), 1);
  }
}

// A termination signal that comes before the loops take the signals over (building the context, claiming the
// single instance and making the backend come first) is kept, and raised again once they have.
volatile std::sig_atomic_t early_termination = 0;

void keep_early_termination() {
  struct sigaction action {};
  action.sa_handler = [](int) { early_termination = 1; };
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void raise_early_termination() {
  if (early_termination != 0) {
    std::raise(SIGTERM);
  }
}

// A termination signal ends the window's run as an exit request does, so the same stop runs after it and the
// store's writer flushes; a second signal only asks again.
void exit_on_termination(std::function<void(int)> exit) {
  static std::function<void(int)> requested;
  requested = std::move(exit);
  const auto on_signal = [](gpointer) -> gboolean {
    requested(0);
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGINT, on_signal, nullptr);
  g_unix_signal_add(SIGTERM, on_signal, nullptr);
  raise_early_termination();
}

// Once the services are stopped, or their time to stop is up, no task may run on: what is still suspended stays
// so, and none goes on using the window, the hub or the statics that the exit destroys next. The HTTP clients
// stop first: a request still in flight keeps its client alive, and curl's thread would finish it into a
// runtime that is gone, or in a TLS handshake while OpenSSL's exit frees its state.
void halt_runtime(Backend& backend) {
  net::stop_every_http_client();
  backend.runtime().stop();
}

struct LoopOutcome {
  int code = 0;
  bool restart = false;
};

LoopOutcome run_desktop(const AppContext& context, const std::optional<platform::SingleInstance>& instance,
                        Backend& backend) {
  const auto& window = context.config.window;
  const auto& assets = context.assets;
  platform::DesktopShell shell(platform::ShellOptions{
      .window = {.label = std::string(window.label),
                 .title = std::string(window.title),
                 .page = std::string(window.url),
                 .width = window.width,
                 .height = window.height,
                 .min_width = window.min_width,
                 .min_height = window.min_height,
                 .resizable = window.resizable,
                 .decorations = window.decorations,
                 .visible = window.visible,
                 .focus = window.focus,
                 .maximized = window.maximized,
                 .fullscreen = window.fullscreen,
                 .icon_png = assets.get("/icon-256.png").value_or(""),
                 .background = std::string(window.background)},
      .page = [&assets](std::string_view path) -> std::optional<platform::PageResponse> {
        auto found = assets.lookup(path);
        if (!found) {
          return std::nullopt;
        }
        return platform::PageResponse{std::string(assets::content_type(found->path)), std::move(found->bytes)};
      },
      .page_csp = context.page_csp(),
      .on_command = backend.invoke_handler(),
      .on_run_event = &on_run_event,
      .open_link =
          [&backend](std::string url) {
            if (auto opened = backend.url_launcher().open(url); !opened) {
              kestrune::log::warn(log_target, "the link could not be opened in the browser: {}", opened.error());
            }
          },
  });
  if (instance) {
    // A later start asks for the window: bring it forward; what it passed changes nothing.
    platform::watch_readable(instance->fd(), [&instance, &shell, label = std::string(window.label)] {
      if (instance->accept_one()) {
        kestrune::log::debug(log_target, "single instance: a later start handed over; window '{}' brought forward", label);
        shell.present(label);
      }
    });
  }
  auto restart = std::make_shared<std::atomic<bool>>(false);
  const auto exit = shell.exit_requester();
  exit_on_termination(exit);
  const Application app{
      .identifier = context.config.identifier,
      .runtime = &backend.runtime(),
      .states = &backend.states(),
      .commands = &backend.dispatcher(),
      .command_tasks = &backend.command_tasks(),
      .control = &backend.control(),
      .notifier = platform::make_desktop_notifier(context.config.product_name),
      .web_view_emit = shell.event_sink(),
      .remote_broadcast = &remote::broadcast_event,
      .exit = exit,
      .restart = [restart, exit] {
        restart->store(true);
        exit(0);
      },
  };
  backend.app_handle().bind_restart(app.restart);
  backend.app_handle().updates().bind_web_view(app.web_view_emit);
  const int code = shell.run([&app, &shell] {
    run_setup(app, [&shell](const std::filesystem::path& data_dir) { shell.open_page(data_dir / web_view_folder); });
  });
  backend.control().stop(app);
  halt_runtime(backend);
  return {code, restart->load()};
}

LoopOutcome run_headless(const AppContext& context, const std::optional<platform::SingleInstance>& instance,
                         Backend& backend, std::optional<std::uint16_t> loopback_port) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto outcome = std::make_shared<LoopOutcome>();
  const auto exit = [loop, outcome](int code) {
    platform::run_on_main_thread([loop, outcome, code] {
      on_run_event({.kind = platform::RunEventKind::exit_requested, .exit_code = code});
      outcome->code = code;
      g_main_loop_quit(loop);
    });
  };
  const auto quit_on_signal = [](gpointer data) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(data));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit_on_signal, loop);
  g_unix_signal_add(SIGTERM, quit_on_signal, loop);
  raise_early_termination();
  if (instance) {
    // No window to bring forward: the hand-over is taken and nothing else happens.
    platform::watch_readable(instance->fd(), [&instance] { instance->accept_one(); });
  }
  const Application app{
      .identifier = context.config.identifier,
      .runtime = &backend.runtime(),
      .states = &backend.states(),
      .commands = &backend.dispatcher(),
      .command_tasks = &backend.command_tasks(),
      .control = &backend.control(),
      .remote_broadcast = &remote::broadcast_event,
      .exit = exit,
      .restart = [outcome, exit] {
        outcome->restart = true;
        exit(0);
      },
      .headless = true,
      .loopback_port = loopback_port,
  };
  backend.app_handle().bind_restart(app.restart);
  platform::run_on_main_thread([&app] { run_setup(app); });
  g_main_loop_run(loop);
  on_run_event({.kind = platform::RunEventKind::exit});
  backend.control().stop(app);
  halt_runtime(backend);
  g_main_loop_unref(loop);
  return *outcome;
}

// The file the program was started from: an update renamed its new executable to that path.
[[noreturn]] void start_again(const std::expected<std::filesystem::path, std::string>& exe, char** argv) {
  if (exe) {
    ::execv(exe->c_str(), argv);
  }
  fatal("cannot start the program again", 1);
}

}  // namespace

int run(int argc, char** argv) {
  keep_early_termination();
  apply_allocator_settings();
  log::init_logging();
  std::optional<platform::SingleInstance> instance;
  const AppContext context = build_context_on_large_stack();
  // With KESTRUNE_DATA_DIR set, even empty, several instances may run side by side.
  if (!platform::env("KESTRUNE_DATA_DIR")) {
    const auto socket = platform::SingleInstance::socket_path(context.config.identifier);
    auto claimed = socket ? platform::SingleInstance::claim(*socket, hand_over_message(argc, argv))
                          : std::unexpected(socket.error());
    if (!claimed) {
      kestrune::log::warn(log_target, "single instance: {}; running without the hand-over", claimed.error());
    } else if (std::holds_alternative<platform::SingleInstance::HandedOver>(*claimed)) {
      return 0;
    } else {
      instance.emplace(std::move(std::get<platform::SingleInstance>(*claimed)));
    }
  }
  Backend backend(context.config);
  const auto outcome = wants_headless(argc, argv) || !platform::DesktopShell::display_available()
                           ? run_headless(context, instance, backend, loopback_port_arg(argc, argv))
                           : run_desktop(context, instance, backend);
  if (outcome.restart) {
    instance.reset();  // the new start takes the socket over
    start_again(backend.app_handle().executable(), argv);
  }
  return outcome.code;
}

}  // namespace kestrune::app
