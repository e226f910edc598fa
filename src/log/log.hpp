// The logging API of every area: a record has a level, a target ("kbw_lib", "kbw_lib::hub", ...) and a message.
// The process installs one writer at start (app/log: the console by the KESTRUNE_LOG filter and the day's log
// file); until then, and in programs that install none, records go nowhere.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace kestrune::log {

enum class Level { trace, debug, info, warn, error };

// Where records go; called from any thread, so both calls must be safe to run concurrently.
class Writer {
public:
  virtual ~Writer() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void write(Level level, std::string_view target, std::string_view message) const = 0;
};

// Makes `writer` the process's writer for good; false, changing nothing, when one was installed before.
bool install(const Writer& writer);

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

}  // namespace kestrune::log
