#include "tools/analysis.hpp"

#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "tools/analysis_branches.hpp"
#include "types/unicode_case.hpp"
#include "types/white_space.hpp"

namespace kestrune::tools {
namespace {

struct WeeklyResult {
  std::optional<double> median;
  std::vector<std::string> warnings;
};

boost::asio::awaitable<WeeklyResult> weekly_branch(CachedFetcher& fetcher, std::string symbol) {
  WeeklyResult out;
  out.median = co_await weekly_volume_median(fetcher, std::move(symbol), out.warnings);
  co_return out;
}

void append(std::vector<std::string>& to, std::vector<std::string> warnings) {
  to.insert(to.end(), std::make_move_iterator(warnings.begin()), std::make_move_iterator(warnings.end()));
}

}  // namespace

boost::asio::awaitable<CoinMetrics> analyze_ticker(CachedFetcher& fetcher, std::string ticker) {
  auto upper = types::unicode_upper(types::trim_white_space(ticker));
  auto symbol = upper + "USDT";
  co_return co_await analyze_symbol(fetcher, std::move(upper), std::move(symbol));
}

boost::asio::awaitable<CoinMetrics> analyze_symbol(CachedFetcher& fetcher, std::string ticker, std::string symbol) {
  using namespace boost::asio::experimental::awaitable_operators;
  CoinMetrics record;
  record.ticker = ticker;
  record.symbol = symbol;
  auto [market, klines, gecko, weekly] =
      co_await (market_branch(fetcher, symbol) && klines_branch(fetcher, symbol) && gecko_branch(fetcher, ticker) &&
                weekly_branch(fetcher, symbol));
  append(record.warnings, std::move(klines.warnings));
  append(record.warnings, std::move(weekly.warnings));
  append(record.warnings, std::move(market.warnings));
  append(record.warnings, std::move(gecko.warnings));
  merge_metrics(record, std::move(market.record));
  merge_metrics(record, std::move(klines.record));
  if (gecko.item) {
    apply_coingecko_item(record, *gecko.item);
  }
  record.weekly_volume_median_usd = weekly.median;
  derive_metrics(record);
  co_return record;
}

}  // namespace kestrune::tools
