/*
 * Checks the day log from a single line up to the process's own logger. A logger sends each record
 * to the console through a filter and to a sink that keeps one file per UTC day under "logs", by
 * rules of its own. The tests drive the sink with a clock set by hand and read the files back,
 * through the size cap, a change of day, a full disk and a folder that cannot be made. The sink
 * has to be opened on a folder before anything reaches a file.
 */
#include "app/log/daily_file_sink.hpp"

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>

#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "app/log/logging.hpp"
#include "net/runtime/task.hpp"
#include "support/run_co.hpp"
#include "support/temp_dir.hpp"

namespace kestrune::app::log {
namespace {

namespace asio = boost::asio;
using kestrune::testing::read_text;
using kestrune::testing::TempDir;
using kestrune::testing::write_text;

// Adds the time of day to the day's midnight and divides by one millisecond, which leaves a plain
// count since the epoch.
std::int64_t utc_ms(std::chrono::year_month_day day, std::chrono::milliseconds time_of_day = {}) {
  return (std::chrono::sys_days{day}.time_since_epoch() + time_of_day) / std::chrono::milliseconds{1};
}

using namespace std::chrono_literals;
constexpr auto march_14 = std::chrono::year{2025} / std::chrono::March / 14;
constexpr auto march_15 = std::chrono::year{2025} / std::chrono::March / 15;

// The test and the sink share one clock, so setting it here moves the time the sink sees.
class DailyLog : public ::testing::Test {
protected:
  std::filesystem::path day_file(std::string_view date) const { return dir_ / "logs" / log_file_name(date); }
  std::shared_ptr<DailyFileSink> make_sink() {
    return std::make_shared<DailyFileSink>(clock_);
  }
  // The console sink keeps a reference to console_, which therefore has to outlive the logger. It
  // does, as a member, while loggers are locals of the test bodies.
  DailyLogger make_logger(std::string_view filter, std::shared_ptr<DailyFileSink> sink) {
    return DailyLogger(ConsoleFilter::parse(filter).filter, std::make_shared<spdlog::sinks::ostream_sink_mt>(console_),
                       std::move(sink));
  }

  TempDir dir_;
  // 8h + 1234ms is 08:00:01.234, the time in the expected lines below.
  std::shared_ptr<types::ManualClock> clock_ = std::make_shared<types::ManualClock>(utc_ms(march_14, 8h + 1234ms));
  std::ostringstream console_;
};

TEST_F(DailyLog, LineFormatMatchesTheStartUpLine) {
  auto sink = make_sink();
  auto logger = make_logger("info", sink);
  sink->open(dir_.path());
  logger.write(Level::info, "kbw_lib", "data folder: /tmp/x (release version)");
  logger.write(Level::warn, "kbw_lib::hub", "gap");
  const auto text = read_text(day_file("2025-03-14"));
  EXPECT_EQ(text,
            "2025-03-14 08:00:01.234 INFO  kbw_lib data folder: /tmp/x (release version)\n"
            "2025-03-14 08:00:01.234 WARN  kbw_lib::hub gap\n");
  // The level is padded to five characters, so INFO and WARN are followed by two spaces and ERROR
  // by one. The match leaves out the line break, which substr has cut off.
  const std::regex first_line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} INFO  kbw_lib data folder: .* \(release version\)$)");
  EXPECT_TRUE(std::regex_match(text.substr(0, text.find('\n')), first_line));
}

TEST_F(DailyLog, FileTakesOwnInformationAndEveryWarningButNoDebug) {
  struct Case {
    Level level;
    std::string_view target;
    bool in_file;
  };
  const Case cases[] = {
      {Level::info, "kbw_lib", true},        {Level::info, "kbw_lib::reliability::limiter", true},
      {Level::info, "webkit", false},        // library information stays out
      {Level::warn, "webkit", true},         {Level::error, "webkit", true},
      {Level::debug, "kbw_lib", false},      // debug never reaches the file, whatever the filter says
      {Level::trace, "kbw_lib::hub", false},
  };
  auto sink = make_sink();
  auto logger = make_logger("trace", sink);
  sink->open(dir_.path());
  for (const auto& c : cases) {
    logger.write(c.level, c.target, fmt::format("record of {}", c.target));
  }
  const auto text = read_text(day_file("2025-03-14"));
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", static_cast<int>(c.level), c.target));
    // The line break at the end makes the match exact: without it, "record of kbw_lib" would also
    // be found at the start of "record of kbw_lib::hub".
    const auto line_end = fmt::format(" {} record of {}\n", c.target, c.target);
    const auto level_field = c.level == Level::info ? "INFO " : c.level == Level::warn ? "WARN " : "ERROR";
    EXPECT_EQ(text.find(fmt::format(" {}{}", level_field, line_end)) != std::string::npos, c.in_file);
    // The trace filter passes every record to the console.
    EXPECT_NE(console_.str().find(fmt::format("record of {}", c.target)), std::string::npos);
  }
  EXPECT_TRUE(logger.enabled(Level::info, "kbw_lib"));
  // enabled() is true when either destination would take the record. With the console off, our own
  // information still goes to the file, while information from webkit has nowhere to go.
  EXPECT_TRUE(make_logger("off", sink).enabled(Level::info, "kbw_lib::hub"));
  EXPECT_FALSE(make_logger("off", sink).enabled(Level::info, "webkit"));
  EXPECT_FALSE(make_logger("info", sink).enabled(Level::debug, "kbw_lib"));
}

TEST_F(DailyLog, RecordsBeforeOpenReachOnlyTheConsole) {
  auto sink = make_sink();
  auto logger = make_logger("info", sink);
  logger.write(Level::info, "kbw_lib::wipe", "data folder deleted: /x");
  sink->open(dir_.path());
  logger.write(Level::info, "kbw_lib", "after");
  // The whole file is compared, which shows that the earlier record was not held back and written
  // once the sink opened.
  EXPECT_EQ(read_text(day_file("2025-03-14")), "2025-03-14 08:00:01.234 INFO  kbw_lib after\n");
  EXPECT_NE(console_.str().find("data folder deleted: /x"), std::string::npos);
}

TEST_F(DailyLog, CapWritesOneNoticeThenDrops) {
  // The day's file is 10 bytes below the cap: the next line starts below it and is written whole.
  write_text(day_file("2025-03-14"), "");
  // Growing the empty file fills it with zero bytes, so nearly 20 MB are there without being
  // written line by line.
  std::filesystem::resize_file(day_file("2025-03-14"), log_cap_bytes - 10);
  const std::string notice = "2025-03-14 08:00:01.234 [log file reached 20 MB, the rest of this day is not written]\n";
  const std::string line = "2025-03-14 08:00:01.234 INFO  kbw_lib " + std::string(40, 'a') + "\n";
  // Reads only what was added after those zero bytes.
  auto tail = [&] {
    std::ifstream in(day_file("2025-03-14"), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(log_cap_bytes - 10));
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  auto sink = make_sink();
  auto logger = make_logger("off", sink);
  sink->open(dir_.path());
  // Of the five records the first is written whole across the cap, and one notice stands for the
  // other four.
  for (int record = 0; record < 5; ++record) {
    logger.write(Level::info, "kbw_lib", std::string(40, 'a'));
  }
  EXPECT_EQ(tail(), line + notice);

  // A restart on the same day starts uncapped: one more notice, then nothing.
  auto restarted = make_sink();
  auto second = make_logger("off", restarted);
  restarted->open(dir_.path());
  second.write(Level::error, "webkit", "one");
  second.write(Level::error, "webkit", "two");
  EXPECT_EQ(tail(), line + notice + notice);
}

TEST_F(DailyLog, DayChangeOpensTheNewFileAndPrunes) {
  write_text(day_file("2025-03-07"), "old\n");  // kept on the 14th, before the cutoff on the 15th
  // One millisecond before midnight; the next record comes two milliseconds later and belongs in
  // another file.
  clock_->set(utc_ms(march_14, 23h + 59min + 59s + 999ms));
  auto sink = make_sink();
  auto logger = make_logger("off", sink);
  sink->open(dir_.path());
  EXPECT_TRUE(std::filesystem::exists(day_file("2025-03-07")));
  logger.write(Level::info, "kbw_lib", "late");
  clock_->set(utc_ms(march_15, 1ms));
  // open() is not called again: the write itself notices the new day, changes the file and removes
  // the one that is now eight days old.
  logger.write(Level::info, "kbw_lib", "early");
  EXPECT_EQ(read_text(day_file("2025-03-14")), "2025-03-14 23:59:59.999 INFO  kbw_lib late\n");
  EXPECT_EQ(read_text(day_file("2025-03-15")), "2025-03-15 00:00:00.001 INFO  kbw_lib early\n");
  EXPECT_FALSE(std::filesystem::exists(day_file("2025-03-07")));
}

// A full disk (the day's file is /dev/full) takes no line: they are counted, and the first line written again,
// here in the next day's file, comes after one short line with the count.
TEST_F(DailyLog, LinesAFullDiskTookAreCountedOnceOneIsWrittenAgain) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  // The sink has not been opened yet, so the folder for the link has to be made here.
  std::filesystem::create_directories(dir_ / "logs");
  // /dev/full can be opened like a file, but every write to it fails with "No space left on
  // device", the reason quoted in the count line.
  std::filesystem::create_symlink("/dev/full", day_file("2025-03-14"));
  auto sink = make_sink();
  auto logger = make_logger("off", sink);
  sink->open(dir_.path());
  for (int record = 0; record < 3; ++record) {
    logger.write(Level::error, "kbw_lib::store", "trade writer: 400 trades lost: database or disk is full");
  }
  clock_->set(utc_ms(march_15, 1ms));
  logger.write(Level::info, "kbw_lib", "space again");
  EXPECT_EQ(read_text(day_file("2025-03-15")),
            "2025-03-15 00:00:00.001 [3 log lines not written: No space left on device]\n"
            "2025-03-15 00:00:00.001 INFO  kbw_lib space again\n");
  // The count was reported once and starts again from nothing, so this line follows directly.
  logger.write(Level::info, "kbw_lib", "and on");
  EXPECT_TRUE(read_text(day_file("2025-03-15")).ends_with("INFO  kbw_lib space again\n"
                                                         "2025-03-15 00:00:00.001 INFO  kbw_lib and on\n"));
}

TEST_F(DailyLog, NoLogsFolderMeansConsoleOnly) {
  // With a plain file of that name in the way, the folder cannot be created. open() must not
  // throw, and the file has to be left as it is.
  write_text(dir_ / "logs", "a file where the folder should be");
  auto sink = make_sink();
  auto logger = make_logger("info", sink);
  sink->open(dir_.path());
  logger.write(Level::info, "kbw_lib", "still on the console");
  EXPECT_NE(console_.str().find("still on the console"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "logs"));
}

// The co_return is never reached, but it makes this a coroutine. Without it the exception would
// leave at the call, before spawn() has a task to report it for. The text is taken by value so
// that it lives in the coroutine's frame.
asio::awaitable<void> fail_with(std::string what) {
  throw std::runtime_error(what);
  co_return;
}

// The network layer writes through the process's logger too: a failure inside net/ lands in the day file under
// its kbw_lib target, not on a console of its own.
TEST(ProcessLog, NetworkLinesReachTheDayFile) {
  TempDir dir;
  init_logging();
  // The date is taken before and after, because midnight may pass in between and the line could be
  // in either file. On the same date the file is read twice, which does no harm to a search.
  const auto before = utc_date_text(types::system_clock().now_ms());
  open_daily_log(dir.path());
  auto failed = kestrune::testing::run_co([]() -> asio::awaitable<net::TaskResult<void>> {
    co_return co_await net::spawn(co_await asio::this_coro::executor, fail_with("net layer line")).join();
  }());
  // join() hands the exception back as an error value, and the same text has to appear in the log.
  EXPECT_EQ(failed, std::unexpected(std::string("task failed: net layer line")));
  const auto after = utc_date_text(types::system_clock().now_ms());
  std::string text;
  for (const auto& date : {before, after}) {
    if (const auto file = dir / "logs" / log_file_name(date); std::filesystem::exists(file)) {
      text += read_text(file);
    }
  }
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ERROR kbw_lib::net task failed: net layer line\n)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
}

TEST(PruneOldLogs, DeletesOnlyOurFilesBeforeTheCutoff) {
  struct Case {
    std::string_view name;
    bool kept;
  };
  // What is left between prefix and suffix is compared as text with the cutoff date, 2025-03-07:
  // "1999" sorts before it and goes, although it is no full date.
  const Case cases[] = {
      {"kestrune-2025-03-06.log", false},  // 8 days before the 14th
      {"kestrune-2025-03-07.log", true},   // 7 days: the cutoff day stays
      {"kestrune-2025-03-14.log", true},
      {"kestrune-notes.log", true},  // "notes" sorts after any date
      {"kestrune-1999.log", false},
      {"kestrune-kestrune-2025-01-01.log.log", false},  // every prefix and suffix is stripped
      {"kestrune-2025-01-01.txt", true},
      {"other-2025-01-01.log", true},
      {"kestrune.log", true},  // no "kestrune-" prefix
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_text(dir / c.name, "x");
  }
  // The time is noon, yet the file of the 7th stays: the cutoff goes by date and not by the hour.
  prune_old_logs(dir.path(), utc_ms(march_14, 12h));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(dir / c.name), c.kept);
  }
}

TEST(UtcText, FormatsDatesAndTimestamps) {
  EXPECT_EQ(utc_date_text(utc_ms(march_14)), "2025-03-14");
  EXPECT_EQ(utc_timestamp_text(utc_ms(march_14, 13h + 5min + 7s + 9ms)), "2025-03-14 13:05:07.009");
  // One millisecond before the epoch belongs to the day before. Rounding towards zero would give
  // 1970-01-01, so the day has to be rounded down.
  EXPECT_EQ(utc_date_text(-1), "1969-12-31");
  EXPECT_EQ(log_file_name("2025-03-14"), "kestrune-2025-03-14.log");
}

}  // namespace
}  // namespace kestrune::app::log
