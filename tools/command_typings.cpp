// Writes the page's typings of the command table: each command's name and its argument keys and types, so
// the front end's type check refuses a name or key the back end does not have.
//   command_typings FILE          writes FILE
//   command_typings --check FILE  fails when FILE is not what it would write
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/commands/command_table.hpp"

namespace {

std::string command_typings_text() {
  std::vector<const kestrune::dispatch::Command*> rows;
  for (const auto& command : kestrune::app::command_table()) {
    rows.push_back(&command);
  }
  std::ranges::sort(rows, {}, &kestrune::dispatch::Command::name);
  std::string text =
      "// Written by tools/command_typings from the back end's command table; a build of the back end checks it.\n"
      "// Each command by name, with its argument keys and their types.\n"
      "export type CommandArgs = {\n";
  for (const auto* command : rows) {
    std::string fields;
    for (std::size_t i = 0; i < command->keys.size() && !command->keys[i].empty(); ++i) {
      const auto& shape = command->shapes[i];
      fields += fmt::format(" {}{}: {}{};", command->keys[i], shape.optional ? "?" : "", shape.script_type,
                            shape.optional ? " | null" : "");
    }
    text += fields.empty() ? fmt::format("  {}: Record<string, never>;\n", command->name)
                           : fmt::format("  {}: {{{} }};\n", command->name, fields);
  }
  text += "};\n\nexport type CommandName = keyof CommandArgs;\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool check = !args.empty() && args[0] == "--check";
  if (args.size() != (check ? 2U : 1U)) {
    std::fputs("usage: command_typings [--check] FILE\n", stderr);
    return 2;
  }
  const std::string path(args.back());
  const auto text = command_typings_text();
  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream held;
    held << in.rdbuf();
    if (!in || held.str() != text) {
      fmt::print(stderr, "{} is not the command table's: write it again with command_typings {}\n", path, path);
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return out.good() ? 0 : 1;
}
