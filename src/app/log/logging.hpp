// The process's logger: the console writer filtered by KESTRUNE_LOG and the day's log file of the data folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <spdlog/common.h>

#include "app/log/console_filter.hpp"
#include "app/log/daily_file_sink.hpp"
#include "log/log.hpp"

namespace kestrune::app::log {

class DailyLogger final : public kestrune::log::Writer {
public:
  DailyLogger(ConsoleFilter filter, spdlog::sink_ptr console, std::shared_ptr<DailyFileSink> file);

  bool enabled(Level level, std::string_view target) const override;
  void write(Level level, std::string_view target, std::string_view message) const override;
  DailyFileSink& file() const { return *file_; }

private:
  ConsoleFilter filter_;
  spdlog::sink_ptr console_;
  std::shared_ptr<DailyFileSink> file_;
};

// Installs the process's log writer; a second call keeps the first one. Call first thing in the process.
void init_logging();
// Opens the day's file in "logs" of the data folder; without init_logging it does nothing; never fails.
void open_daily_log(const std::filesystem::path& data_folder);

}  // namespace kestrune::app::log
