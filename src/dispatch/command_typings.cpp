/*
 * Turns the command table into TypeScript text in two passes over one sorted list of rows: first
 * the arguments, then the replies. The rows are only pointed to, so they stay in their own order
 * and must not move meanwhile.
 */
#include "dispatch/command_typings.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace kestrune::dispatch {

std::string command_typings(std::span<const Command> rows) {
  std::vector<const Command*> sorted;
  for (const auto& command : rows) {
    sorted.push_back(&command);
  }
  std::ranges::sort(sorted, {}, &Command::name);
  std::string text =
      "// Written by tools/command_typings from the back end's command table; a build of the back end checks it.\n"
      "// Each command by name, with its argument keys and their types.\n"
      "export type CommandArgs = {\n";
  for (const auto* command : sorted) {
    std::string fields;
    // Unused key slots are empty, so the first empty key ends the list; a full array ends it by
    // size.
    for (std::size_t i = 0; i < command->keys.size() && !command->keys[i].empty(); ++i) {
      const auto& shape = command->shapes[i];
      // A key "symbol" of type string gives " symbol: string;", or " symbol?: string | null;" when
      // optional.
      fields += fmt::format(" {}{}: {}{};", command->keys[i], shape.optional ? "?" : "", shape.script_type,
                            shape.optional ? " | null" : "");
    }
    text += fields.empty() ? fmt::format("  {}: Record<string, never>;\n", command->name)
                           : fmt::format("  {}: {{{} }};\n", command->name, fields);
  }
  text += "};\n\nexport type CommandName = keyof CommandArgs;\n\n";
  text += "// Each command's reply, as the back end writes it.\nexport type CommandReplies = {\n";
  for (const auto* command : sorted) {
    text += fmt::format("  {}: {};\n", command->name, command->reply_type);
  }
  text += "};\n";
  return text;
}

}  // namespace kestrune::dispatch
