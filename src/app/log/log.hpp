// The logging API of every area: a record has a level, a target ("kbw_lib", "kbw_lib::hub", ...) and a message.
// Records go to the console by the KESTRUNE_LOG filter and, from kbw_lib targets, to the day's log file.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kestrune::app::log {

enum class Level { trace, debug, info, warn, error };

// True when a record of this level and target reaches some writer; lock-free, so a call site can skip formatting.
bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <typename... Args>
void record(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (enabled(level, target)) {
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
  }
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  record(Level::trace, target, format, std::forward<Args>(args)...);
}

}  // namespace kestrune::app::log
