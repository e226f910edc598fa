/*
 * Downloads the data of one case in sequence, each step awaited before the next: native bars per
 * timeframe, minutes, funding, then the metric series. A source other than Binance is done after
 * the minutes and a mode other than small caps after the funding, both as successes. The earlier
 * steps stop at their first error, while the metric step hands back a list of failure lines that
 * judge turns into a verdict: fatal, worth waiting out, or tolerable.
 */
#include "bt/pack/pack_ingest.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "bt/candles.hpp"
#include "bt/coingecko/non_coingecko_errors.hpp"
#include "bt/ingest/ensure_candles_1m.hpp"
#include "bt/ingest/ingest_funding.hpp"
#include "bt/ingest/native_candles.hpp"
#include "bt/metric_data/ensure_metric_data.hpp"
#include "net/runtime/clock.hpp"
#include "types/time_units.hpp"

namespace kestrune::bt {
namespace {

// Three days past the case's own reach, as a finished trade's future may need.
constexpr std::int64_t ahead_margin_ms = 259'200'000;
// The daily windows reach eight days past it.
constexpr std::int64_t daily_margin_ms = 691'200'000;
constexpr std::int64_t minutes_back_ms = 4 * types::day_ms;
constexpr std::int64_t funding_back_ms = 10 * types::day_ms;
// Two thousand bars back bound the long timeframes while the daily bars still reach far back.
constexpr std::int64_t native_bars_back = 2000;
constexpr std::array<std::int64_t, 5> native_bar_ms{5 * types::minute_ms, 15 * types::minute_ms, types::hour_ms,
                                                   4 * types::hour_ms, types::day_ms};

// Of the metric download's failure lines, what the case makes of them: the first exchange failure, a CoinGecko
// rate limit worth waiting out, or none.
struct MetricVerdict {
  std::optional<std::string> exchange_failure;
  bool rate_limited = false;
  bool coingecko_failed = false;
};

MetricVerdict judge(const std::vector<std::string>& failures) {
  MetricVerdict verdict;
  if (const auto others = non_coingecko_errors(failures); !others.empty()) {
    verdict.exchange_failure = std::string(others.front());
  }
  // Looks through every line, an exchange's included; the caller has dealt with exchange failures
  // before it reads this.
  verdict.rate_limited = std::ranges::any_of(failures, [](const std::string& text) {
    return text.find("rate limit") != std::string::npos;
  });
  // Set by any line at all, so it means CoinGecko alone only once exchange_failure is known to be
  // empty.
  verdict.coingecko_failed = !failures.empty();
  return verdict;
}

}  // namespace

boost::asio::awaitable<std::expected<void, std::string>> ingest_pack_case(db::LockedConnection& db,
                                                                         CandleClients clients,
                                                                         CoinGeckoClient coingecko, PackCase pack_case,
                                                                         const types::Clock& clock) {
  // For a recent case the sum lies in the future and the running minute wins: with 30 days after
  // the start, a case begun 10 days ago would otherwise ask 23 days ahead of the clock.
  const auto end_ms = std::min(pack_case.start_ms + pack_case.after_ms + ahead_margin_ms,
                               bar_start(clock.now_ms(), types::minute_ms));
  for (const auto bar_ms : native_bar_ms) {
    // 2000 bars of 5 minutes reach back just under 7 days, 2000 daily bars almost five and a half
    // years; a coin listed later than that starts at its listing instead.
    const auto from = std::max(pack_case.start_ms - native_bars_back * bar_ms, pack_case.onboard_ms);
    auto bars =
        co_await ingest_native_candles(db, clients, pack_case.symbol, pack_case.source, from, end_ms, bar_ms, clock);
    if (!bars) {
      co_return std::unexpected(std::move(bars.error()));
    }
  }
  auto minutes = co_await ensure_candles_1m(std::nullopt, db, clients, pack_case.symbol, pack_case.source,
                                            pack_case.start_ms - minutes_back_ms, end_ms, clock);
  if (!minutes) {
    co_return std::unexpected(std::move(minutes.error()));
  }
  if (pack_case.source != "binance") {
    co_return std::expected<void, std::string>{};
  }
  auto funding = co_await ingest_funding(db, clients.binance, pack_case.symbol, pack_case.start_ms - funding_back_ms,
                                         end_ms, clock);
  if (!funding) {
    co_return std::unexpected(std::move(funding.error()));
  }
  if (pack_case.mode != "shitcoins") {
    co_return std::expected<void, std::string>{};
  }
  // These are distances from the start, not points in time, and unlike end_ms they are not cut at
  // the clock here.
  const MetricSpans spans{.ahead_1m_ms = pack_case.after_ms + ahead_margin_ms,
                          .ahead_daily_ms = pack_case.after_ms + daily_margin_ms,
                          .ahead_price_ms = pack_case.after_ms + ahead_margin_ms,
                          .ahead_5m_ms = pack_case.after_ms + ahead_margin_ms,
                          .ahead_1h_ms = pack_case.after_ms + ahead_margin_ms};
  // Counts the waits, not the tries: three waits allow four tries, with 198 seconds of waiting in
  // all.
  for (int retries = 0;; ++retries) {
    const auto failures = co_await ensure_metric_data(db, clients, coingecko, pack_case.symbol, pack_case.onboard_ms,
                                                      pack_case.start_ms, spans, clock);
    const auto verdict = judge(failures);
    // Tested before the rate limit, so an exchange failure ends the case at once even when some
    // line also names a rate limit.
    if (verdict.exchange_failure) {
      co_return std::unexpected(std::move(*verdict.exchange_failure));
    }
    if (verdict.rate_limited && retries < pack_rate_limit_retries) {
      // Only this case's coroutine is suspended. The job's cancel flag is not read here; the
      // worker sees it when it comes back for its next pick.
      co_await net::sleep(std::chrono::milliseconds(pack_rate_limit_wait_ms));
      continue;
    }
    // Reached with a rate limit only after the last wait. Without the requirement, the case
    // succeeds with whatever market series were stored.
    if (pack_case.require_market_cap && verdict.coingecko_failed) {
      co_return std::unexpected(std::string("CoinGecko data unavailable (market cap is required)"));
    }
    co_return std::expected<void, std::string>{};
  }
}

}  // namespace kestrune::bt
