/*
 * Fetches daily candles with one request and parses the reply row by row. Callers get an empty
 * list for a failure as well as for a reply without usable rows, and cannot tell these apart.
 */
#include "unlocks/daily_klines.hpp"

#include "limits/fetch.hpp"

namespace kestrune::unlocks {

boost::asio::awaitable<std::vector<adapters::DayCandle>> fetch_daily_klines(limits::Limiter& limiter,
                                                                           std::string symbol, std::int64_t start_ms,
                                                                           int limit) {
  std::vector<adapters::DayCandle> rows;
  const auto answer = co_await limits::fetch::get(
      limiter, adapters::binance_daily_klines_url(symbol, start_ms, limit), limits::Lane::user);
  if (!answer || !answer->is_array()) {
    co_return rows;
  }
  for (const auto& element : answer->get_array()) {
    // An unparsable row is skipped, so days may be missing and a position in the list does not
    // identify a day.
    if (auto row = adapters::parse_time_value_row(element)) {
      rows.push_back(*row);
    }
  }
  co_return rows;
}

}  // namespace kestrune::unlocks
