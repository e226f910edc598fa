/*
 * Writes log records to one file per UTC day and removes files past their retention. open() prunes
 * the folder, opens the current day's file and marks the sink configured; until then log() drops
 * what it gets. For each record log() reads the clock, changes files when the date differs, and
 * writes the line unless the day's cap is reached. The descriptor, date, byte count and failure
 * count are shared between threads and change under the mutex.
 */
#include "app/log/daily_file_sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

namespace kestrune::app::log {
namespace {

constexpr std::string_view file_prefix = "kestrune-";
constexpr std::string_view file_suffix = ".log";

struct OpenedFile {
  int fd = -1;
  std::uint64_t length = 0;
};

OpenedFile open_log_file(const std::filesystem::path& folder, std::string_view date) {
  const auto path = folder / log_file_name(date);
  // Append mode keeps the lines of an earlier run on the same day.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    return {};
  }
  struct stat info{};
  // The existing length counts towards the day's cap, so a restart does not begin a new allowance;
  // an unreadable length counts as 0.
  const std::uint64_t length = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  return {fd, length};
}

// False with errno set when the file took less than the whole text.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (written == 0) {
        // A write of 0 bytes sets no errno, so one is set here for the caller, which turns it into
        // the reason text.
        errno = ENOSPC;
      }
      return false;
    }
    // write() may take part of the text; the loop goes on with the remainder.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  return "INFO";
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::trace;
    case spdlog::level::debug: return Level::debug;
    case spdlog::level::info: return Level::info;
    case spdlog::level::warn: return Level::warn;
    // Critical also lands here, so it is kept as an error.
    default: return Level::error;
  }
}

// The system clock throws before 1970; such a record is dropped rather than thrown at its caller.
std::optional<std::int64_t> read_clock(const types::Clock& clock) {
  try {
    return clock.now_ms();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string utc_date_text(std::int64_t ms) {
  using namespace std::chrono;
  // floor rounds towards the past: 86399999 gives 1970-01-01, 86400000 gives 1970-01-02, and -1
  // gives 1969-12-31, where truncation would give 1970-01-01.
  const auto day = floor<days>(sys_time<milliseconds>{milliseconds{ms}});
  const year_month_day date{day};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()));
}

std::string utc_timestamp_text(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> instant{milliseconds{ms}};
  const auto day = floor<days>(instant);
  // What is left after the whole days is the time of day: 90061007 leaves 3661007 ms, printed as
  // 01:01:01.007.
  const hh_mm_ss time{instant - day};
  return fmt::format("{} {:02}:{:02}:{:02}.{:03}", utc_date_text(ms), time.hours().count(), time.minutes().count(),
                     time.seconds().count(), time.subseconds().count());
}

std::string log_file_name(std::string_view date) { return fmt::format("{}{}{}", file_prefix, date, file_suffix); }

bool file_takes(Level level, std::string_view target) {
  return level == Level::error || level == Level::warn || (level == Level::info && target.starts_with("kbw_lib"));
}

void prune_old_logs(const std::filesystem::path& folder, std::int64_t now_ms) {
  const auto cutoff = utc_date_text(now_ms - log_retention_ms);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& entry = *it;
    const auto name = entry.path().filename().string();
    std::string_view rest = name;
    if (rest.size() <= 8 || !rest.starts_with(file_prefix) || !rest.ends_with(file_suffix)) {
      continue;
    }
    while (rest.starts_with(file_prefix)) {
      rest.remove_prefix(file_prefix.size());
    }
    while (rest.ends_with(file_suffix)) {
      rest.remove_suffix(file_suffix.size());
    }
    std::error_code entry_ec;
    // Zero-padded year-month-day text sorts as dates do, so comparing strings is enough. On
    // 2024-05-10 the cutoff is 2024-05-03: the file of that day stays and that of 2024-05-02 goes.
    // A failed removal does not end the loop, as it has its own error code.
    if (rest < cutoff && entry.is_regular_file(entry_ec)) {
      std::filesystem::remove(entry.path(), entry_ec);
    }
  }
}

DailyFileSink::DailyFileSink(std::shared_ptr<const types::Clock> clock) : clock_(std::move(clock)) {}

DailyFileSink::~DailyFileSink() { close_file(); }

void DailyFileSink::open(const std::filesystem::path& data_folder) {
  auto folder = data_folder / "logs";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return;
  }
  const auto now_ms = read_clock(*clock_);
  if (!now_ms) {
    return;
  }
  prune_old_logs(folder, *now_ms);
  const auto date = utc_date_text(*now_ms);
  const auto opened = open_log_file(folder, date);
  // The slow disk work is done before the lock, so other threads' records wait only for the swap.
  const std::lock_guard lock(mutex_);
  close_file();
  // Set even when the file did not open: log() then drops this day's lines but tries a new file
  // when the date changes.
  configured_ = true;
  fd_ = opened.fd;
  folder_ = std::move(folder);
  date_ = date;
  bytes_ = opened.length;
  capped_ = false;
}

void DailyFileSink::log(const spdlog::details::log_msg& msg) {
  const auto level = from_spdlog(msg.level);
  const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
  if (!file_takes(level, target)) {
    return;
  }
  const std::lock_guard lock(mutex_);
  if (!configured_) {
    return;
  }
  const auto clock_ms = read_clock(*clock_);
  if (!clock_ms) {
    return;
  }
  const auto now_ms = *clock_ms;
  // Any difference counts, so a clock set back past midnight returns to the earlier day's file.
  if (auto date = utc_date_text(now_ms); date != date_) {
    switch_day(date, now_ms);
  }
  if (fd_ < 0) {
    return;
  }
  const auto stamp = utc_timestamp_text(now_ms);
  // Tested before the write, so the last line may carry the file past the cap.
  if (bytes_ < log_cap_bytes) {
    if (unwritten_ > 0) {
      // Short, so it fits where the next line would: the count of lines a full disk took.
      const auto note = fmt::format("{} [{} log lines not written: {}]\n", stamp, unwritten_, unwritten_reason_);
      if (write_all(fd_, note)) {
        bytes_ += note.size();
        // Cleared only once the note is written; otherwise the count goes on growing, even across
        // a change of day.
        unwritten_ = 0;
      }
    }
    const auto line = fmt::format("{} {:<5} {} {}\n", stamp, level_name(level), target,
                                  std::string_view(msg.payload.data(), msg.payload.size()));
    if (write_all(fd_, line)) {
      bytes_ += line.size();
    } else {
      ++unwritten_;
      // errno must be read before another call can overwrite it.
      unwritten_reason_ = std::system_category().message(errno);
    }
  } else if (!capped_) {
    // Keeps the closing note from being repeated for every further record.
    capped_ = true;
    write_all(fd_, fmt::format("{} [log file reached {} MB, the rest of this day is not written]\n", stamp,
                               log_cap_bytes / (1024 * 1024)));
  }
}

void DailyFileSink::flush() {
  // Every line is written at once; taking the lock only orders a flush after lines in progress.
  const std::lock_guard lock(mutex_);
}

// The caller holds the mutex. If the new file cannot be opened, the old one is closed all the same
// and lines are dropped until the next change of date.
void DailyFileSink::switch_day(const std::string& date, std::int64_t now_ms) {
  const auto opened = open_log_file(folder_, date);
  close_file();
  fd_ = opened.fd;
  bytes_ = opened.length;
  capped_ = false;
  date_ = date;
  // Pruning here as well keeps a process that runs for weeks within the retention.
  prune_old_logs(folder_, now_ms);
}

void DailyFileSink::close_file() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Marks the descriptor as closed, so that a second call cannot close a number the system has
    // since reused.
    fd_ = -1;
  }
}

}  // namespace kestrune::app::log
