/*
 * Works through the tickers one at a time and pushes exactly one result for each ticker it
 * finishes, under that ticker's index. Malformed tickers are rejected before any request is made;
 * the rest go through the coin analysis, whose record becomes either a report or an unlisted
 * error.
 */
#include "tools/analysis_job.hpp"

#include <algorithm>

#include "tools/analysis.hpp"
#include "tools/coin_report.hpp"
#include "types/unicode_case.hpp"
#include "types/white_space.hpp"

namespace kestrune::tools {

bool valid_ticker(std::string_view ticker) {
  const auto trimmed = types::trim_white_space(ticker);
  // The length is checked after trimming and counts bytes. Any non-ASCII letter fails, because
  // none of its bytes falls in the accepted ranges.
  return !trimmed.empty() && trimmed.size() <= max_ticker_bytes && std::ranges::all_of(trimmed, [](char letter) {
           return (letter >= '0' && letter <= '9') || (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
         });
}

boost::json::object ticker_error_json(std::string_view ticker, std::string_view message) {
  return {{"error", message}, {"ticker", types::unicode_upper(ticker)}};
}

boost::asio::awaitable<bool> run_analysis(std::vector<std::string> tickers, std::shared_ptr<Job> job,
                                          std::shared_ptr<CachedFetcher> fetcher) {
  for (std::size_t index = 0; index < tickers.size(); ++index) {
    const auto& ticker = tickers[index];
    job->set_current(ticker, index);
    if (!valid_ticker(ticker)) {
      // The ticker is passed as typed, so blanks around it stay in the item, whereas the unlisted
      // error below carries the trimmed one.
      job->push_result(ticker_error_json(ticker, "invalid ticker"), index);
      continue;
    }
    const auto record = co_await analyze_ticker(*fetcher, ticker);
    // No score and no all-clear for a coin nobody trades.
    job->push_result(record.unlisted ? ticker_error_json(record.ticker, unlisted_text) : build_analysis_item(record),
                     index);
  }
  co_return false;
}

}  // namespace kestrune::tools
