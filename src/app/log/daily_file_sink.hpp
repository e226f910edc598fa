// The day's log file: one file per UTC day in "logs" of the data folder, kbw_lib information and every warning
// and error, written line by line without a buffer, capped at 20 MB a day, files older than 7 days pruned. Lines
// the disk did not take are counted in one short line once one is written again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include <spdlog/sinks/sink.h>

#include "log/log.hpp"
#include "types/clock.hpp"

namespace kestrune::app::log {

using kestrune::log::Level;

constexpr std::uint64_t log_cap_bytes = 20ULL * 1024 * 1024;
constexpr std::int64_t log_retention_ms = 604'800'000;  // 7 days

std::string utc_date_text(std::int64_t ms);       // "%Y-%m-%d"
std::string utc_timestamp_text(std::int64_t ms);  // "%Y-%m-%d %H:%M:%S.mmm"
std::string log_file_name(std::string_view date);
// True for records that belong in the file: errors and warnings of any target, information of kbw_lib targets.
bool file_takes(Level level, std::string_view target);
// Deletes our log files ("kestrune-<date>.log") whose date lies before the UTC date of now - 7 days.
void prune_old_logs(const std::filesystem::path& folder, std::int64_t now_ms);

class DailyFileSink final : public spdlog::sinks::sink {
public:
  // The clock is injected so tests can cross midnight and the retention window.
  explicit DailyFileSink(std::shared_ptr<const types::Clock> clock);
  ~DailyFileSink() override;
  DailyFileSink(const DailyFileSink&) = delete;
  DailyFileSink& operator=(const DailyFileSink&) = delete;

  // Creates "logs" in the data folder, prunes it and opens today's file; without "logs" the run has no file.
  void open(const std::filesystem::path& data_folder);

  void log(const spdlog::details::log_msg& msg) override;
  void flush() override;
  // The file has its own fixed line format.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
  void switch_day(const std::string& date, std::int64_t now_ms);
  void close_file();

  std::shared_ptr<const types::Clock> clock_;
  std::mutex mutex_;
  bool configured_ = false;
  int fd_ = -1;  // -1: the day's file could not be opened
  std::filesystem::path folder_;
  std::string date_;
  std::uint64_t bytes_ = 0;
  bool capped_ = false;
  // Lines the file did not take (a full disk), told by count before the next line that is written.
  std::uint64_t unwritten_ = 0;
  std::string unwritten_reason_;
};

}  // namespace kestrune::app::log
