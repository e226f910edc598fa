// Writes the page's typings of the command table (dispatch/command_typings.hpp).
//   command_typings FILE          writes FILE
//   command_typings --check FILE  fails when FILE is not what it would write
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/commands/command_table.hpp"
#include "dispatch/command_typings.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool check = !args.empty() && args[0] == "--check";
  if (args.size() != (check ? 2U : 1U)) {
    std::fputs("usage: command_typings [--check] FILE\n", stderr);
    return 2;
  }
  const std::string path(args.back());
  const auto text = kestrune::dispatch::command_typings(kestrune::app::command_table());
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
