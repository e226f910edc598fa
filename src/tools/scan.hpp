// The market scan, the body of a scan job: every trading Binance USDT perpetual (TradFi contracts left out)
// in byte order, one market-wide snapshot of tickers, funding and spot volume, the volume floor, then eight
// workers that check the symbols in list order and report each one to the job.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include "tools/cached_fetcher.hpp"
#include "tools/job.hpp"
#include "tools/scan_check.hpp"
#include "tools/scan_request.hpp"

namespace kestrune::tools {

// Checks run side by side; the limiter paces the requests themselves.
inline constexpr int scan_workers = 8;

// True when the symbol list could not be loaded (no answer, no "symbols" array, nothing left after the
// filter), false once every symbol was checked. Runs in the caller's lane, which every worker inherits.
boost::asio::awaitable<bool> run_scan(ScanRequest request, std::shared_ptr<Job> job,
                                      std::shared_ptr<CachedFetcher> fetcher);

// The symbols of an exchange information answer that trade as USDT perpetuals, in byte order; none without a
// "symbols" array.
std::vector<std::string> scan_universe(const std::optional<boost::json::value>& exchange_info);
// The snapshot from the futures tickers, premium index and spot tickers answers (each may be absent).
TickerSnapshot ticker_snapshot(const std::optional<boost::json::value>& futures_tickers,
                               const std::optional<boost::json::value>& premium_index,
                               const std::optional<boost::json::value>& spot_tickers);

// Returns at once while the fetcher's source is not busy; else shows the job waiting until it is not.
boost::asio::awaitable<void> wait_while_busy(CachedFetcher& fetcher, Job& job);

}  // namespace kestrune::tools
