// Branch D of a coin analysis: the median daily volume of the last seven closed days, spot and futures
// together, against which the last day's volume counts as a spike.
#include "tools/analysis.hpp"
#include "tools/analysis_branches.hpp"

#include <algorithm>
#include <cmath>

#include "adapters/binance/binance_klines.hpp"
#include "adapters/binance/binance_tool_urls.hpp"
#include "tools/answer_reads.hpp"
#include "tools/fetch_all.hpp"

namespace kestrune::tools {
namespace {

// Seven closed days and today's open one.
constexpr int weekly_daily_limit = 8;

}  // namespace

std::vector<double> daily_quote_volumes(const Answer& answer) {
  std::vector<double> volumes;
  if (!answer) {
    return volumes;
  }
  const auto klines = adapters::rows_or_none(
      adapters::read_binance_klines(*answer, {.numbers = js_numbers_or_nan, .bad_row = adapters::BadRow::keep}));
  if (klines.size() < 2) {
    return volumes;
  }
  // The last day is still open.
  for (std::size_t index = 0; index + 1 < klines.size(); ++index) {
    if (!std::isnan(klines[index].quote_volume)) {
      volumes.push_back(klines[index].quote_volume);
    }
  }
  return volumes;
}

std::optional<double> weekly_median_of(const std::vector<double>& spot, const std::vector<double>& futures) {
  std::vector<double> sums(std::max(spot.size(), futures.size()), 0.0);
  for (std::size_t index = 0; index < sums.size(); ++index) {
    sums[index] = (index < spot.size() ? spot[index] : 0) + (index < futures.size() ? futures[index] : 0);
  }
  return median(std::move(sums));
}

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) {
    return std::nullopt;
  }
  std::ranges::sort(values);
  const auto middle = values.size() / 2;
  if (values.size() % 2 == 1) {
    return values[middle];
  }
  return (values[middle - 1] + values[middle]) / 2;
}

boost::asio::awaitable<std::optional<double>> weekly_volume_median(CachedFetcher& fetcher, std::string symbol,
                                                                   std::vector<std::string>& warnings) {
  const auto daily = adapters::binance_daily_klines_urls(symbol, weekly_daily_limit);
  // Built before the await: g++ 12 cannot lower a braced list inside a co_await expression.
  std::vector<std::string> urls(daily.begin(), daily.end());
  auto answers = co_await fetch_all(fetcher, std::move(urls));
  const auto result = weekly_median_of(daily_quote_volumes(answer_only(std::move(answers[0]))),
                                       daily_quote_volumes(answer_only(std::move(answers[1]))));
  if (!result) {
    warnings.emplace_back("Weekly volume history unavailable (needed for volume spike check)");
  }
  co_return result;
}

}  // namespace kestrune::tools
