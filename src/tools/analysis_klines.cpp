// Branch B of a coin analysis: momentum (Wilder's RSI over 14 hours) and the realized volatility of the last
// day from the symbol's hourly futures klines.
#include "tools/analysis_branches.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>

#include "adapters/binance/binance_klines.hpp"
#include "adapters/binance/binance_tool_urls.hpp"
#include "tools/answer_reads.hpp"

namespace kestrune::tools {
namespace {

constexpr int hourly_limit = 100;
// 16 closes give 15 differences, one more than the RSI period, so at least one smoothing step
// follows the starting average.
constexpr std::size_t min_rows = 16;
constexpr std::size_t rsi_period = 14;
// A day of hourly returns needs 25 closes.
constexpr std::size_t volatility_closes = 25;

// Every row's close, NaN where it does not read.
std::vector<double> kline_closes(const boost::json::value& answer) {
  // Unreadable rows are kept as NaN instead of being dropped, so neighbouring closes remain one
  // kline apart and the count matches the rows received.
  std::vector<double> closes;
  for (const auto& row :
       adapters::rows_or_none(adapters::read_binance_kline_closes(
           answer, {.numbers = js_numbers_or_nan, .bad_row = adapters::BadRow::keep}))) {
    closes.push_back(row.close);
  }
  return closes;
}

std::vector<double> close_diffs(std::span<const double> closes) {
  std::vector<double> diffs;
  for (std::size_t index = 1; index < closes.size(); ++index) {
    diffs.push_back(closes[index] - closes[index - 1]);
  }
  return diffs;
}

// Needs at least 14 differences, as the first loop indexes them without a check; the `min_rows`
// test in `compute_rsi_14` ensures it.
double wilder_rsi_of(const std::vector<double>& diffs) {
  const auto gain = [](double diff) { return diff > 0 ? diff : 0.0; };  // NaN gives 0
  const auto loss = [](double diff) { return diff < 0 ? -diff : 0.0; };
  double average_gain = 0;
  double average_loss = 0;
  // The plain mean of the first 14 gains and losses starts the averages that the next loop
  // smooths.
  for (std::size_t index = 0; index < rsi_period; ++index) {
    average_gain += gain(diffs[index]);
    average_loss += loss(diffs[index]);
  }
  average_gain /= rsi_period;
  average_loss /= rsi_period;
  for (std::size_t index = rsi_period; index < diffs.size(); ++index) {
    // The old average weighs 13 parts and the new value one: an average gain of 1.0 followed by a
    // gain of 2.4 becomes (13 + 2.4) / 14 = 1.1.
    average_gain = (average_gain * (rsi_period - 1) + gain(diffs[index])) / rsi_period;
    average_loss = (average_loss * (rsi_period - 1) + loss(diffs[index])) / rsi_period;
  }
  // Avoids dividing by zero. A series that never moves also lands here and gives 100.
  if (average_loss == 0) {
    return 100;
  }
  // An average gain of 2 against an average loss of 1 gives 100 - 100 / 3, about 66.7.
  return 100 - 100 / (1 + average_gain / average_loss);
}

std::vector<double> simple_returns(std::span<const double> closes) {
  std::vector<double> returns;
  for (std::size_t index = 1; index < closes.size(); ++index) {
    returns.push_back(closes[index] / closes[index - 1] - 1);
  }
  return returns;
}

}  // namespace

std::optional<double> compute_rsi_14(std::span<const double> closes) {
  if (closes.size() < min_rows) {
    return std::nullopt;
  }
  return wilder_rsi_of(close_diffs(closes));
}

// Population deviation of the returns, scaled to the window's length.
std::optional<double> compute_realized_vol(std::span<const double> closes) {
  if (closes.size() < min_rows) {
    return std::nullopt;
  }
  // 100 closes are cut to the last 25, giving 24 returns; 16 closes are all used and give 15. The
  // count is therefore never zero in the divisions below.
  const auto window = closes.last(std::min(closes.size(), volatility_closes));
  const auto returns = simple_returns(window);
  const auto count = static_cast<double>(returns.size());
  const double mean = std::accumulate(returns.begin(), returns.end(), 0.0) / count;
  double squares = 0;
  for (const double r : returns) {
    // A NaN close inside the window makes the whole result NaN, unlike the RSI, where it counts as
    // no move.
    squares += (r - mean) * (r - mean);
  }
  // For 24 returns with a deviation of 0.005 this is 100 * 0.005 * sqrt(24), about 2.45 percent.
  return 100 * std::sqrt(squares / count) * std::sqrt(count);
}

std::string hourly_klines_url(std::string_view symbol) {
  return adapters::binance_hourly_klines_url(symbol, hourly_limit);
}

BranchRecord read_hourly_klines(const Answer& answer) {
  BranchRecord out;
  // A failed request and an answer with too few rows take the same path: one warning, and both
  // metrics stay absent.
  const auto* rows = rows_of(answer ? &*answer : nullptr, min_rows);
  if (rows == nullptr) {
    out.warnings.emplace_back("Klines unavailable (RSI/vol)");
    return out;
  }
  const auto closes = kline_closes(*answer);
  out.record.rsi_14 = compute_rsi_14(closes);
  out.record.realized_vol_24h_pct = compute_realized_vol(closes);
  return out;
}

boost::asio::awaitable<BranchRecord> klines_branch(CachedFetcher& fetcher, std::string symbol) {
  co_return read_hourly_klines(co_await fetcher.get(hourly_klines_url(symbol)));
}

}  // namespace kestrune::tools
