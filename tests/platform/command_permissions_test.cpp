/*
 * Checks which plugin commands are granted and what becomes of a call the page makes. The first
 * test counts the granted keys by component and makes sure that no command acting on the window
 * has slipped in. The second sends calls through judge_call, which weighs the command, the calling
 * window and whether the page is the program's own, and answers with a route and, for a refusal,
 * the reason.
 */
#include "platform/command_permissions.hpp"

#include <map>

#include <gtest/gtest.h>

namespace kestrune::platform {
namespace {

TEST(CommandPermissions, TheGrantsByComponent) {
  std::map<std::string, int> by_component;
  for (const auto key : granted_plugin_commands()) {
    // These have to be ASSERT checks: the substr below subtracts positions, and without a prefix
    // and a bar the length would be meaningless. For "plugin:window|set_title" the part counted
    // would be "window".
    ASSERT_TRUE(key.starts_with(plugin_prefix)) << key;
    const auto bar = key.find('|');
    ASSERT_NE(bar, std::string_view::npos) << key;
    ++by_component[std::string(key.substr(plugin_prefix.size(), bar - plugin_prefix.size()))];
  }
  EXPECT_EQ(granted_plugin_commands().size(), 109U);
  // Comparing the whole map also catches a component that is not expected at all. The counts add
  // up to the 109 above, so a new grant changes both numbers.
  EXPECT_EQ(by_component, (std::map<std::string, int>{{"app", 8},
                                                      {"event", 4},
                                                      {"image", 5},
                                                      {"menu", 22},
                                                      {"notification", 17},
                                                      {"path", 8},
                                                      {"resources", 1},
                                                      {"tray", 12},
                                                      {"webview", 4},
                                                      {"window", 28}}));
  // The window's grants only ask, apart from the maximise toggle of its title bar.
  for (const auto key : granted_plugin_commands()) {
    // The remainder after the bar is checked by prefix for the setters and by exact name for the
    // rest, so a query that merely contains such a word is not caught by mistake.
    if (key.starts_with("plugin:window|")) {
      const auto command = key.substr(std::string_view("plugin:window|").size());
      EXPECT_FALSE(command.starts_with("set_") || command == "close" || command == "destroy" ||
                   command == "minimize" || command == "show" || command == "hide" || command == "start_dragging")
          << key;
    }
  }
}

// One call and its expected verdict. The text of the verdict is empty when the call goes through
// and holds the full refusal otherwise.
struct CallCase {
  std::string_view name, command, window;
  bool own_page;
  CallVerdict want;
};

// Two refusals are kept apart: "not available" is a granted key that the shell does not answer,
// "not allowed" is a key without a grant for that window. Grants hold for main only, while program
// commands work from any window. Keys match exactly, so one trailing space is enough to lose the
// grant. A foreign page is refused before either question arises.
const CallCase call_cases[] = {
    {"program_command", "update_check", "main", true, {CallRoute::program, ""}},
    {"program_command_any_window", "ping", "other", true, {CallRoute::program, ""}},
    {"listen", "plugin:event|listen", "main", true, {CallRoute::event_listen, ""}},
    {"unlisten", "plugin:event|unlisten", "main", true, {CallRoute::event_unlisten, ""}},
    {"granted_but_not_offered", "plugin:app|version", "main", true,
     {CallRoute::refused, "plugin command not available: plugin:app|version"}},
    {"updater", "plugin:updater|check", "main", true,
     {CallRoute::refused, "plugin command not allowed: plugin:updater|check"}},
    {"window_title", "plugin:window|set_title", "main", true,
     {CallRoute::refused, "plugin command not allowed: plugin:window|set_title"}},
    {"window_close", "plugin:window|close", "main", true,
     {CallRoute::refused, "plugin command not allowed: plugin:window|close"}},
    {"webview_outside_defaults", "plugin:webview|create_webview", "main", true,
     {CallRoute::refused, "plugin command not allowed: plugin:webview|create_webview"}},
    {"near_miss_key", "plugin:event|listen ", "main", true,
     {CallRoute::refused, "plugin command not allowed: plugin:event|listen "}},
    {"other_window", "plugin:event|listen", "second", true,
     {CallRoute::refused, "plugin command not allowed: plugin:event|listen"}},
    // A page of another origin gets nothing, not even the program's own commands.
    {"remote_page_program", "update_check", "main", false,
     {CallRoute::refused, "command update_check refused: the page is not the program's own"}},
    {"remote_page_listen", "plugin:event|listen", "main", false,
     {CallRoute::refused, "command plugin:event|listen refused: the page is not the program's own"}},
};

TEST(CommandPermissions, WhatTheWindowDoesWithACall) {
  for (const auto& c : call_cases) {
    SCOPED_TRACE(c.name);
    // The whole verdict is compared, wording included, because the refusal text is what the page
    // receives as its error.
    EXPECT_EQ(judge_call(c.command, c.window, c.own_page), c.want);
  }
}

}  // namespace
}  // namespace kestrune::platform
