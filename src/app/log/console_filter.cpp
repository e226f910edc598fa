/*
 * Turns the filter text into a list of directives and decides by that list whether a record may
 * pass. parse() cuts the text at commas, looks each level up in a fixed table and collects
 * unreadable items as messages instead of failing. passes() then picks the most specific directive
 * for the record's target and compares levels.
 */
#include "app/log/console_filter.hpp"

#include <array>
#include <utility>

namespace kestrune::app::log {
namespace {

struct LevelName {
  std::string_view name;
  std::optional<Level> lowest;
};
// spdlog's level names; "critical" admits only errors, the most severe level we have.
constexpr std::array level_names{
    LevelName{"trace", Level::trace}, LevelName{"debug", Level::debug}, LevelName{"info", Level::info},
    LevelName{"warning", Level::warn}, LevelName{"warn", Level::warn},  LevelName{"error", Level::error},
    LevelName{"err", Level::error},    LevelName{"critical", Level::error}, LevelName{"off", std::nullopt},
};

// Names match exactly, so "INFO" is unknown. An empty result means an unknown name, while "off" is
// a found entry whose `lowest` is empty.
std::optional<LevelName> find_level(std::string_view text) {
  for (const auto& entry : level_names) {
    if (entry.name == text) {
      return entry;
    }
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

ConsoleFilter::Parsed ConsoleFilter::parse(std::string_view text) {
  Parsed parsed;
  // Blank text means information and above for every target. Text such as "," is not blank: it
  // yields no directive, and passes() then lets only errors through.
  if (trim(text).empty()) {
    parsed.filter.directives_.push_back({"", Level::info});
    return parsed;
  }
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto item = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) {
      continue;
    }
    const auto equals = item.find('=');
    const auto target = equals == std::string_view::npos ? std::string_view{} : trim(item.substr(0, equals));
    const auto level_text = equals == std::string_view::npos ? item : trim(item.substr(equals + 1));
    const auto level = find_level(level_text);
    // "debug" sets the default level, but "=debug" is rejected, as an empty target would otherwise
    // pass for that default.
    if (!level || (equals != std::string_view::npos && target.empty())) {
      parsed.rejected.push_back(fmt::format(
          "'{}' (expected a level or target=level; levels: trace, debug, info, warn, error, critical, off)", item));
      continue;
    }
    // A later directive for the same target replaces the earlier one.
    std::erase_if(parsed.filter.directives_, [&](const Directive& d) { return d.target == target; });
    parsed.filter.directives_.push_back({std::string(target), level->lowest});
  }
  return parsed;
}

bool ConsoleFilter::passes(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& directive : directives_) {
    // With "info,kbw_lib::hub=debug", a debug record of "kbw_lib::hub::x" matches both directives
    // and the longer one admits it; one of "kbw_lib" matches just the default and is dropped.
    if (target.starts_with(directive.target) && (!best || directive.target.size() > best->target.size())) {
      best = &directive;
    }
  }
  // Without a matching directive only errors reach the console.
  if (!best) {
    return level == Level::error;
  }
  // An empty `lowest` blocks even errors. The comparison relies on the levels being declared from
  // trace up to error.
  return best->lowest && level >= *best->lowest;
}

}  // namespace kestrune::app::log
