#include "commands/history_commands.hpp"

#include <fmt/format.h>

#include "commands/slow_call.hpp"
#include "hub/hub_faces.hpp"
#include "limits/lane.hpp"
#include "types/checked_math.hpp"
#include "types/time_units.hpp"

namespace kestrune::commands {

namespace {

using types::hour_ms;

using Answer = HistoryAnswer;

// Awaits the hub's read in the foreground lane, then logs the call when it was slow, failed or not.
boost::asio::awaitable<Answer> timed_foreground(std::string_view name, std::string detail,
                                                const types::SteadyClock& steady, boost::asio::awaitable<Answer> read) {
  const auto started = steady.now_ms();
  auto answer = co_await limits::Lane::scope(limits::Lane::foreground, std::move(read));
  log_slow_call(name, detail, steady.now_ms() - started);
  co_return answer;
}

}  // namespace

boost::asio::awaitable<Answer> candles(std::shared_ptr<hub::HistoryReads> reads, const types::SteadyClock& steady,
                                       std::string symbol, std::int64_t tf_min, std::optional<std::int64_t> before) {
  auto detail = fmt::format("{} {}m", symbol, tf_min);
  co_return co_await timed_foreground("candles", std::move(detail), steady,
                                      reads->candles(std::move(symbol), tf_min, before));
}

boost::asio::awaitable<Answer> load_history(std::shared_ptr<hub::HistoryReads> reads, const types::SteadyClock& steady,
                                            std::string symbol, std::int64_t from, std::int64_t to) {
  // Truncates toward zero, so a reversed range reads as 0 or fewer hours.
  auto detail = fmt::format("{} {}h", symbol, types::sat_sub(to, from) / hour_ms);
  co_return co_await timed_foreground("load_history", std::move(detail), steady,
                                      reads->load_history(std::move(symbol), from, to));
}

}  // namespace kestrune::commands
