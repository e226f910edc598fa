/*
 * Decides what becomes of a command called from a page: refused with a text, passed to the
 * program, or routed to one of two event operations. judge_call runs its tests from the broadest
 * to the narrowest, first the page, then the kind of name, then the window and the grant list, and
 * the first that settles the matter returns. The grants only open the way to the last step; a
 * command also needs a route there to be carried out.
 */
#include "platform/command_permissions.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace kestrune::platform {
namespace {

// The shell's core defaults and the notification plugin's: queries of the app, the window and the web view, the
// event bus, images, menus, paths, resources, the tray and notifications. Nothing of the updater, and no window
// or web view command that changes them. Sorted within each component.
constexpr std::array<std::string_view, 109> grants{
    // app
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|shell_version", "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    // event
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // image
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    // menu
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // notification
    "plugin:notification|batch", "plugin:notification|cancel", "plugin:notification|check_permissions",
    "plugin:notification|create_channel", "plugin:notification|delete_channel", "plugin:notification|get_active",
    "plugin:notification|get_pending", "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels", "plugin:notification|notify", "plugin:notification|permission_state",
    "plugin:notification|register_action_types", "plugin:notification|register_listener",
    "plugin:notification|remove_active", "plugin:notification|remove_listener",
    "plugin:notification|request_permission", "plugin:notification|show",
    // path
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // webview
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme", "plugin:window|title",
};

// These two names must also stay in the grants, spelled the same: judge_call checks the list
// before it compares with them, so removing one there would make its route unreachable.
constexpr std::string_view event_listen = "plugin:event|listen";
constexpr std::string_view event_unlisten = "plugin:event|unlisten";

// Matches the full name, prefix and component included, by equality. There are no patterns, so
// each command has to be listed by itself. The scan does not depend on the sorting of the list.
bool is_granted(std::string_view name) { return std::find(grants.begin(), grants.end(), name) != grants.end(); }

// The text travels with the verdict, so each refusal in judge_call can state its own reason.
CallVerdict refused_with(std::string text) { return {.route = CallRoute::refused, .refusal = std::move(text)}; }

}  // namespace

// The span points at a constant with static lifetime and stays valid for the whole run. Its length
// is the size written on the array, so size and entries must change together: an entry too many
// does not compile, and one too few leaves an empty name at the end.
std::span<const std::string_view> granted_plugin_commands() { return grants; }

CallVerdict judge_call(std::string_view name, std::string_view window_label, bool own_page) {
  // Tested before the name is looked at, so a page that is not the program's own is refused the
  // program's commands as well as the plugin ones.
  if (!own_page) {
    return refused_with(fmt::format("command {} refused: the page is not the program's own", name));
  }
  // A name without the plugin prefix is left to the program, whatever the window. Whether such a
  // command exists is not decided here, and the grant list is not consulted.
  if (!name.starts_with(plugin_prefix)) {
    return {.route = CallRoute::program};
  }
  // Both conditions must hold: a granted command from another window is refused, and so is an
  // unlisted command from the granted window. The text is the same for both and names only the
  // command.
  if (window_label != granted_window || !is_granted(name)) {
    return refused_with(fmt::format("plugin command not allowed: {}", name));
  }
  // From here on the command is granted. Listening and unlistening are the two with a route of
  // their own.
  if (name == event_listen) {
    return {.route = CallRoute::event_listen};
  }
  if (name == event_unlisten) {
    return {.route = CallRoute::event_unlisten};
  }
  // A granted command without a route ends here, "plugin:app|name" for one. Its text says "not
  // available" where the grant test says "not allowed", which tells the two refusals apart. A
  // newly routed command needs its test above this line.
  return refused_with(fmt::format("plugin command not available: {}", name));
}

}  // namespace kestrune::platform
