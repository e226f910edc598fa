// Which calls of the page the window carries out. The program's own commands go to the command table without a
// test; a shell command ("plugin:{component}|{command}") only with a grant for the window, and only from the
// program's own page. The grants are fixed when the program is built.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestrune::platform {

inline constexpr std::string_view plugin_prefix = "plugin:";
// Every grant names this window and no other.
inline constexpr std::string_view granted_window = "main";

// The keys of every granted shell command, "plugin:{component}|{command}", grouped by component.
std::span<const std::string_view> granted_plugin_commands();

enum class CallRoute {
  program,         // to the command table
  event_listen,    // the bridge's own event listen
  event_unlisten,  // and unlisten
  refused,
};

struct CallVerdict {
  CallRoute route = CallRoute::refused;
  std::string refusal;  // for CallRoute::refused: the page's error text

  bool operator==(const CallVerdict&) const = default;
};

// `own_page`: the call came from the page the program serves, not from another origin.
CallVerdict judge_call(std::string_view name, std::string_view window_label, bool own_page);

}  // namespace kestrune::platform
