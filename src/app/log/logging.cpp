/*
 * Connects the logging API to its two writers, the console on standard error and the day's file.
 * init_logging() builds the logger from KESTRUNE_LOG and installs it; open_daily_log() follows
 * once the data folder is known, and before that the file writer drops its records. Each record is
 * tested separately for the two writers.
 */
#include "app/log/logging.hpp"

#include <atomic>
#include <cstdlib>
#include <utility>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace kestrune::app::log {
namespace {

// The installed writer, whose file open_daily_log opens; never freed: records may arrive from other threads
// while the process exits.
std::atomic<const DailyLogger*> installed{nullptr};

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::err;
}

}  // namespace

DailyLogger::DailyLogger(ConsoleFilter filter, spdlog::sink_ptr console, std::shared_ptr<DailyFileSink> file)
    : filter_(std::move(filter)), console_(std::move(console)), file_(std::move(file)) {}

// Either writer is enough: an information record of "kbw_lib" counts as enabled even when the
// console filter is off.
bool DailyLogger::enabled(Level level, std::string_view target) const {
  return file_takes(level, target) || filter_.passes(level, target);
}

void DailyLogger::write(Level level, std::string_view target, std::string_view message) const {
  // The record's logger name carries the target to both writers.
  const spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                     spdlog::string_view_t(message.data(), message.size()));
  // Tested again because enabled() may have said yes for the file alone. The file writer needs no
  // test here, as it applies file_takes itself.
  if (filter_.passes(level, target)) {
    console_->log(msg);
  }
  file_->log(msg);
}

void init_logging() {
  if (installed.load(std::memory_order_acquire)) {
    return;
  }
  const char* text = std::getenv("KESTRUNE_LOG");
  auto parsed = ConsoleFilter::parse(text ? text : "");
  auto* logger = new DailyLogger(std::move(parsed.filter), std::make_shared<spdlog::sinks::stderr_color_sink_mt>(),
                                 std::make_shared<DailyFileSink>(std::make_shared<types::SystemClock>()));
  if (!kestrune::log::install(*logger)) {
    // The logger was not taken, so it is still ours to free; after a successful install it must
    // never be deleted.
    delete logger;
    return;
  }
  // Release pairs with the acquire loads, so a thread that sees the pointer also sees the finished
  // logger.
  installed.store(logger, std::memory_order_release);
  // Reported after the install, so that the warnings go through the new logger.
  for (const auto& rejected : parsed.rejected) {
    kestrune::log::warn("kbw_lib", "KESTRUNE_LOG: ignored {}", rejected);
  }
}

void open_daily_log(const std::filesystem::path& data_folder) {
  // Does nothing when init_logging() has installed no logger.
  if (const auto* logger = installed.load(std::memory_order_acquire)) {
    logger->file().open(data_folder);
  }
}

}  // namespace kestrune::app::log
