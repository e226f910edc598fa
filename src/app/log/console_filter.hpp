// The KESTRUNE_LOG filter of the console writer: "level" and "target=level" directives separated by commas,
// levels in spdlog's names; a record passes by the longest directive whose target is a prefix of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace kestrune::app::log {

using kestrune::log::Level;

class ConsoleFilter {
public:
  struct Parsed;
  // Every directive that cannot be read is skipped and described in `rejected`.
  static Parsed parse(std::string_view text);

  bool passes(Level level, std::string_view target) const;

private:
  struct Directive {
    std::string target;           // empty: the default for every target
    std::optional<Level> lowest;  // nullopt: off
  };
  std::vector<Directive> directives_;
};

struct ConsoleFilter::Parsed {
  ConsoleFilter filter;
  std::vector<std::string> rejected;
};

}  // namespace kestrune::app::log
