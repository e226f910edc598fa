/*
 * Builds one coin's metrics by running independent branches side by side and folding their results
 * into a single record. The typed ticker is normalised first, then each branch fills its own
 * result slot. Merging starts only when all slots are settled, so the order in which the requests
 * finish cannot change the record or the order of its warnings. Derived metrics come last, once
 * every source is in.
 */
#include "tools/analysis.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include "net/runtime/join_all.hpp"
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

// Awaits `branch` into `slot`, so that branches of different results run side by side in one join.
template <typename T>
boost::asio::awaitable<bool> into(T& slot, boost::asio::awaitable<T> branch) {
  slot = co_await std::move(branch);
  co_return true;
}

void append(std::vector<std::string>& to, std::vector<std::string> warnings) {
  to.insert(to.end(), std::make_move_iterator(warnings.begin()), std::make_move_iterator(warnings.end()));
}

}  // namespace

boost::asio::awaitable<CoinMetrics> analyze_ticker(CachedFetcher& fetcher, std::string ticker) {
  auto upper = types::unicode_upper(types::trim_white_space(ticker));
  // The symbol must be built before the next line moves `upper` away.
  auto symbol = upper + "USDT";
  co_return co_await analyze_symbol(fetcher, std::move(upper), std::move(symbol));
}

boost::asio::awaitable<CoinMetrics> analyze_symbol(CachedFetcher& fetcher, std::string ticker, std::string symbol) {
  CoinMetrics record;
  record.ticker = ticker;
  record.symbol = symbol;
  BranchRecord market;
  BranchRecord klines;
  GeckoResult gecko;
  WeeklyResult weekly;
  // An awaitable does not start until it is awaited, so nothing runs while this list is filled.
  // Each one refers to a slot in this coroutine's frame, so the slots must outlive the join.
  std::vector<boost::asio::awaitable<bool>> branches;
  branches.push_back(into(market, market_branch(fetcher, symbol)));
  branches.push_back(into(klines, klines_branch(fetcher, symbol)));
  branches.push_back(into(gecko, gecko_branch(fetcher, ticker)));
  branches.push_back(into(weekly, weekly_branch(fetcher, symbol)));
  // Every branch runs to its end; one that threw fails the analysis, as it did before, once the others are done.
  for (const auto& ended : co_await net::join_all(std::move(branches))) {
    if (!ended) {
      throw std::runtime_error(ended.error());
    }
  }
  // Only the market branch reads the tickers, so it alone can tell that a coin is unlisted.
  record.unlisted = market.record.unlisted;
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
