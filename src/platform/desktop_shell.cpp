/*
 * Keeps one GTK window with a web view and carries traffic between its page and the program. Page
 * files go through serve, which answers from the page lookup in the options; command calls go
 * through on_message, which asks judge_call and answers through a ReplySlot; events travel the
 * other way through emit. Core holds the state that the GTK callbacks share, and they reach it by
 * raw pointer, while sinks handed out to callers hold it weakly. The window comes first, the web
 * view follows with open_page, and closing the window ends the loop that run started.
 */
#include "platform/desktop_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "log/log.hpp"
#include "platform/command_permissions.hpp"
#include "platform/main_thread.hpp"

namespace kestrune::platform {
namespace {

constexpr std::string_view log_target = "kbw_lib::platform";
// The scheme is registered under this name and open_page builds its address from it; page_origin
// spells the same scheme out, so the two must change together.
constexpr const char* page_scheme = "kestrune";
// Must equal the name after messageHandlers in bridge_script and the detail after "::" in the
// signal that create_view connects, or calls from the page reach no handler.
constexpr const char* handler_name = "kestrune";
// Every address of the page starts so; anything else is another origin.
constexpr std::string_view page_origin = "kestrune://localhost/";

// Injected before any page script: the page's bridge to the shell. Calls go out as JSON text and come back as
// JSON text; events arrive as (name, JSON text) arguments, never as script source.
constexpr const char* bridge_script = R"JS((() => {
  const channel = window.webkit.messageHandlers.kestrune;
  const handlers = new Map();
  const invoke = (cmd, args) =>
    channel.postMessage(JSON.stringify({ cmd, args: args ?? {} })).then((text) => {
      const reply = JSON.parse(text);
      return reply.ok ? reply.value : Promise.reject(reply.error);
    });
  const bridge = {
    invoke,
    async listen(event, handler) {
      const id = await invoke("plugin:event|listen", { event });
      if (!handlers.has(event)) handlers.set(event, new Map());
      handlers.get(event).set(id, handler);
      return () => {
        handlers.get(event)?.delete(id);
        invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
      };
    },
  };
  Object.defineProperty(window, "__KESTRUNE_BRIDGE__", { value: Object.freeze(bridge) });
  Object.defineProperty(window, "__KESTRUNE_DELIVER__", {
    value: (event, payloadText) => {
      const set = handlers.get(event);
      if (!set || set.size === 0) return;
      const payload = JSON.parse(payloadText);
      for (const handler of [...set.values()]) {
        try { handler({ event, id: 0, payload }); } catch (error) { console.error(error); }
      }
    },
  });
})();)JS";

// Runs as a function body in which event and payload are named arguments supplied by emit. The
// test before the call makes it do nothing in a document that has no bridge.
constexpr const char* deliver_call = "window.__KESTRUNE_DELIVER__ && window.__KESTRUNE_DELIVER__(event, payload);";

// Gives text that GLib and JavaScriptCore accept as UTF-8. Valid text passes through unchanged;
// otherwise each bad byte becomes U+FFFD, so the three bytes 'a', 0xFF, 'b' come back as five. A
// zero byte inside the text also counts as invalid and is replaced, so the later c_str() calls do
// not cut the text short.
std::string valid_utf8(std::string text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return text;
  }
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// One call's reply handle: answered once on the main thread, released there too.
class ReplySlot : public std::enable_shared_from_this<ReplySlot> {
public:
  // Both objects are only lent to the message callback, so the slot takes its own references to
  // keep them until a later answer.
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // The object is already going away here, so the task captures the two bare pointers and not the
  // slot itself. An answer still queued by finish holds the slot, which puts this release after
  // that answer.
  ~ReplySlot() {
    run_on_main_thread([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  // Wraps the answer in the envelope that the bridge's invoke unpacks. A result is pasted in as it
  // stands and so must already be JSON text: 7 gives {"ok":true,"value":7}. An error is plain text
  // and is serialized into a quoted JSON string first.
  void finish(std::expected<std::string, std::string> result) {
    // Responders may be called from several threads; the exchange lets the first one through and
    // drops later answers.
    if (answered_.exchange(true)) {
      return;
    }
    std::string envelope = result ? fmt::format(R"({{"ok":true,"value":{}}})", *result)
                                  : fmt::format(R"({{"ok":false,"error":{}}})",
                                                boost::json::serialize(boost::json::string(result.error())));
    // Holding the slot by shared pointer keeps the reply and the context referenced until the main
    // thread has run this. It needs a slot owned by a shared_ptr, as on_message makes it.
    run_on_main_thread([self = shared_from_this(), text = valid_utf8(std::move(envelope))] {
      JSCValue* value = jsc_value_new_string(self->context_, text.c_str());
      webkit_script_message_reply_return_value(self->reply_, value);
      g_object_unref(value);
    });
  }

private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

}  // namespace

// State behind the shell, used on the main thread. Window and view are borrowed: GTK owns them,
// and on_destroy clears both pointers. The signal handlers carry a bare pointer to this object, so
// it has to outlive its widgets or be disconnected from them first.
struct DesktopShell::Core : std::enable_shared_from_this<Core> {
  ShellOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int open_windows = 0;
  int exit_code = 0;
  // True from just before gtk_main until the first quit, so that gtk_main_quit is called once for
  // each run.
  bool loop_running = false;
  std::uint64_t last_listener_id = 0;  // main thread

  // The handler is optional. A code is passed along by exit_requester alone; an exit caused by
  // closing the window carries none.
  void report(RunEventKind kind, std::string window_label = {}, std::optional<int> code = std::nullopt) const {
    if (options.on_run_event) {
      options.on_run_event(RunEvent{kind, std::move(window_label), code});
    }
  }

  void quit_loop() {
    if (loop_running) {
      loop_running = false;
      gtk_main_quit();
    }
  }

  // Answers one request of the page scheme. The path goes to the page lookup, which must be set; a
  // missing path is looked up as "/", and no result becomes a not-found error.
  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* core = static_cast<Core*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto found = core->options.page(path ? path : "/");
    if (!found) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", path ? path : "/");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto size = static_cast<gint64>(found->bytes.size());
    // g_bytes_new copies the content, which is needed because the lookup's result ends with this
    // call while WebKit may still be reading the stream.
    GBytes* bytes = g_bytes_new(found->bytes.data(), found->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, found->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", core->options.page_csp.c_str());
    // The response takes over the headers, which is why they are not released below with the other
    // objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Handles one call from the bridge. Each path either answers through respond or hands respond on
  // to the command handler, and returns TRUE to tell WebKit that the reply is taken care of, even
  // if it comes later.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* core = static_cast<Core*>(data);
    auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value));
    CommandResponder respond = [slot](std::expected<std::string, std::string> result) {
      slot->finish(std::move(result));
    };
    // A message that is not a string is parsed as empty text, which is no valid JSON, so it ends
    // in the same error as a call without a name.
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    boost::system::error_code ec;
    auto call = boost::json::parse(text ? text : "", ec);
    g_free(text);
    // object, name and command all point into call, so call must live until the command handler
    // has been given its copies.
    const auto* object = ec ? nullptr : call.if_object();
    const auto* name = object ? object->if_contains("cmd") : nullptr;
    if (!name || !name->is_string()) {
      respond(std::unexpected(std::string("the page sent a command call without a command name")));
      return TRUE;
    }
    const std::string_view command(name->as_string());
    const char* page = webkit_web_view_get_uri(core->view);
    // The address is read afresh for each call, so the verdict follows the page shown now. With no
    // address yet, the call does not count as coming from the own page. The slash that ends
    // page_origin closes the host name, so a longer host that merely begins with localhost does
    // not match.
    auto verdict = judge_call(command, core->options.window.label,
                              page != nullptr && std::string_view(page).starts_with(page_origin));
    switch (verdict.route) {
      case CallRoute::refused: respond(std::unexpected(std::move(verdict.refusal))); return TRUE;
      // The bridge keeps the handlers; the shell hands out their ids.
      case CallRoute::event_listen: respond(fmt::format("{}", ++core->last_listener_id)); return TRUE;
      // Nothing is kept per listener on this side, and the bridge has already deleted its handler
      // before it sends this call.
      case CallRoute::event_unlisten: respond("null"); return TRUE;
      case CallRoute::program: break;
    }
    const auto* args = object->if_contains("args");
    // A call without args reaches the handler as an empty object, never as null.
    core->options.on_command(std::string(command), args ? *args : boost::json::value(boost::json::object()),
                             std::move(respond));
    return TRUE;
  }

  // The window stays on the page's origin; a web link opens in the user's browser instead.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // Other decisions, such as those about responses, are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* core = static_cast<Core*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri != nullptr ? uri : "";
    // Only navigation inside the existing window may proceed. A request for a new window is
    // ignored even for an address of the own page, since there is one web view to show it.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.starts_with(page_origin)) {
      return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    // Web links need the optional open_link; without it, or with another scheme, the attempt is
    // just logged.
    if ((target.starts_with("https://") || target.starts_with("http://")) && core->options.open_link) {
      core->options.open_link(std::string(target));
    } else {
      log::debug(log_target, "the window does not leave its page for {}", target);
    }
    return TRUE;
  }

  // The web view's own menu offers Back, Forward, Stop and Reload, and Reload restarts the page; the page
  // draws its own menus.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  // First step of closing by the user: FALSE lets GTK go on to destroy the window, which brings
  // on_destroy.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* core = static_cast<Core*>(data);
    core->report(RunEventKind::close_requested, core->options.window.label);
    return FALSE;  // never veto: closing the window closes it
  }

  // Clears the pointers before reporting, so a run event handler that calls present or open_page
  // finds no window. The order of events is destroyed, exit_requested, and then exit from run once
  // the loop has ended.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* core = static_cast<Core*>(data);
    core->window = nullptr;
    core->view = nullptr;
    core->report(RunEventKind::destroyed, core->options.window.label);
    if (--core->open_windows == 0) {
      core->report(RunEventKind::exit_requested);
      core->quit_loop();
    }
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) {
      log::debug(log_target, "page loaded: {}", webkit_web_view_get_uri(view));
    }
  }

  // FALSE leaves WebKit's own handling of the failure in place.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    log::warn(log_target, "page {} failed to load: {}", uri, error->message);
    return FALSE;
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    log::warn(log_target, "the web view's process ended ({})",
                   reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
  }

  // The window alone: the web view comes with open_page, once the folder for its storage is known.
  void create_window() {
    const auto& opts = options.window;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), opts.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), opts.width, opts.height);
    GdkGeometry hints{};
    hints.min_width = opts.min_width;
    hints.min_height = opts.min_height;
    // The mask tells GTK to read just the two minimum fields; the other, zeroed fields of the
    // geometry are ignored.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), opts.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), opts.decorations);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), opts.focus);
    if (opts.maximized) {
      gtk_window_maximize(GTK_WINDOW(window));
    }
    if (opts.fullscreen) {
      gtk_window_fullscreen(GTK_WINDOW(window));
    }
    set_icon(opts.icon_png);
    paint_background();
    g_signal_connect(window, "delete-event", G_CALLBACK(&Core::on_delete), this);
    // Matches the count below: one destroy signal takes open_windows from 1 to 0 and ends the
    // loop.
    g_signal_connect(window, "destroy", G_CALLBACK(&Core::on_destroy), this);
    open_windows = 1;
  }

  // Colours the window through a style rule, which shows before there is a web view. The doubled
  // braces are literal ones for the formatter, so "#000000" gives: window { background-color:
  // #000000; }
  void paint_background() const {
    GtkCssProvider* css = gtk_css_provider_new();
    const auto rule = fmt::format("window {{ background-color: {}; }}", options.window.background);
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  // Builds the web view in dependency order: storage, context with the page scheme, content
  // manager with the bridge, then the view that uses them. The scheme and the bridge must be in
  // place before open_page loads an address.
  void create_view(const std::filesystem::path& storage) {
    std::error_code ec;
    std::filesystem::create_directories(storage, ec);
    // A folder that cannot be created is logged and the view is made all the same.
    if (ec) {
      log::warn(log_target, "web view storage {}: {}", storage.string(), ec.message());
    }
    const auto data = (storage / "data").string();
    const auto cache = (storage / "cache").string();
    WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
        WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
        nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds its own reference to the manager, and the view later does the same for
    // context and content, so each local reference is dropped as soon as the next object has taken
    // over.
    g_object_unref(manager);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure and CORS-enabled, so module scripts, local storage and the clipboard work on the page's origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
    webkit_web_context_register_uri_scheme(context, page_scheme, &Core::serve, this, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The script goes into the top frame alone, so a frame inside the page gets no bridge objects.
    WebKitUserScript* script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so no message can arrive without a receiver.
    g_signal_connect(content, "script-message-with-reply-received::kestrune", G_CALLBACK(&Core::on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        nullptr));
    g_object_unref(content);
    g_object_unref(context);
    GdkRGBA background{};
    // A colour that cannot be parsed leaves the web view its default background.
    if (gdk_rgba_parse(&background, options.window.background.c_str())) {
      webkit_web_view_set_background_color(view, &background);
    }
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Core::on_decide_policy), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&Core::on_context_menu), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(&Core::on_load_changed), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(&Core::on_load_failed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Core::on_web_process_terminated), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The window may have been shown long before the view is added, so the view has to be shown on
    // its own.
    gtk_widget_show(GTK_WIDGET(view));
  }

  void set_icon(const std::string& png) const {
    if (png.empty()) {
      return;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_icon(GTK_WINDOW(window), gdk_pixbuf_loader_get_pixbuf(loader));
    } else {
      log::warn(log_target, "the window icon could not be read; the window has none");
    }
    g_object_unref(loader);
  }
};

// The order matters: GTK must be initialised before a widget is made, and create_window reads the
// options moved in just before. gtk_init ends the process when no display can be opened, so ask
// display_available first.
DesktopShell::DesktopShell(ShellOptions options) : core_(std::make_shared<Core>()) {
  gtk_init(nullptr, nullptr);
  core_->options = std::move(options);
  core_->create_window();
}

DesktopShell::~DesktopShell() {
  // The pointer is null when the user has already closed the window, and then there is no widget
  // left to destroy.
  if (core_->window) {
    // Our own teardown, not the user's close: no run events.
    g_signal_handlers_disconnect_by_data(core_->window, core_.get());
    gtk_widget_destroy(core_->window);
  }
  // Idle work that still points at this shell finds it gone.
  core_->options.on_command = [](std::string, boost::json::value, CommandResponder respond) {
    respond(std::unexpected(std::string("the window is closed")));
  };
}

bool DesktopShell::display_available() { return gtk_init_check(nullptr, nullptr); }

int DesktopShell::run(const std::function<void()>& setup) {
  auto& core = *core_;
  if (core.window && core.options.window.visible) {
    gtk_widget_show_all(core.window);
  }
  run_on_main_thread(setup);
  // Set before gtk_main blocks, so that a quit requested from inside the loop takes effect.
  core.loop_running = true;
  gtk_main();
  core.report(RunEventKind::exit);
  // Stays 0 when the window was closed, or is the code that exit_requester stored.
  return core.exit_code;
}

void DesktopShell::open_page(const std::filesystem::path& storage) {
  auto& core = *core_;
  // Does nothing once the window is gone, and a second call does not build a second view.
  if (!core.window || core.view) {
    return;
  }
  core.create_view(storage);
  // The page "index.html" gives an address that begins with page_origin, which on_decide_policy
  // needs to let the load through.
  const auto uri = fmt::format("{}://localhost/{}", page_scheme, core.options.window.page);
  webkit_web_view_load_uri(core.view, uri.c_str());
}

std::function<void(std::string, std::string)> DesktopShell::event_sink() const {
  return [weak = std::weak_ptr<Core>(core_)](std::string event, std::string payload_json) {
    emit(weak, std::move(event), std::move(payload_json));
  };
}

// Repairs the texts on the caller's thread, then looks up the shell on the main thread. An event
// is dropped if the shell has gone, the window is closed or there is no web view yet.
void DesktopShell::emit(std::weak_ptr<Core> weak, std::string event, std::string payload_json) {
  run_on_main_thread([weak = std::move(weak), event = valid_utf8(std::move(event)),
                      payload = valid_utf8(std::move(payload_json))] {
    const auto core = weak.lock();
    if (!core || !core->view) {
      return;
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    // The dictionary's keys become the argument names in deliver_call, so the payload is passed as
    // data. No callback is given, so the outcome of the script is ignored.
    webkit_web_view_call_async_javascript_function(core->view, deliver_call, -1, g_variant_builder_end(&args),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

std::function<void(int)> DesktopShell::exit_requester() const {
  return [weak = std::weak_ptr<Core>(core_)](int code) {
    run_on_main_thread([weak, code] {
      if (const auto core = weak.lock()) {
        core->report(RunEventKind::exit_requested, {}, code);
        // Stored before the loop is told to quit, because run returns this value once gtk_main
        // ends: a request with 3 makes run return 3.
        core->exit_code = code;
        core->quit_loop();
      }
    });
  };
}

// A label other than this window's is ignored, as is a call after the window has closed.
void DesktopShell::present(std::string_view label) {
  auto& core = *core_;
  if (!core.window || label != core.options.window.label) {
    return;
  }
  gtk_window_deiconify(GTK_WINDOW(core.window));
  gtk_widget_show(core.window);
  gtk_window_present(GTK_WINDOW(core.window));
}

}  // namespace kestrune::platform
