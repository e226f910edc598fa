/*
 * Brings the replay database up to date around a cursor by running its steps strictly in sequence,
 * each awaited into a named result that the record lambda turns into a failure line or nothing.
 * Candles, funding and prices go to their own fetchers with a window worked out from the cursor.
 * The futures statistics run from the stat_windows table through futures_statistic, which splits a
 * window by age and marks only the older part as covered. The CoinGecko lookups come last and
 * depend on one another.
 */
#include "bt/metric_data/ensure_metric_data.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "bt/coingecko/coingecko_lookups.hpp"
#include "bt/db/locked_connection.hpp"
#include "bt/db/series.hpp"
#include "bt/ingest/ensure_candles_1m.hpp"
#include "bt/ingest/ingest_funding.hpp"
#include "bt/ingest/uncovered_gaps.hpp"
#include "bt/metric_data/series_fetchers.hpp"
#include "types/symbols.hpp"

namespace kestrune::bt {
namespace metric_steps {

using Step = std::expected<void, std::string>;

// Statistics younger than this may still change, so they are asked again and never covered.
constexpr std::int64_t settled_ms = 7'200'000;
// Binance keeps about 30 days of statistics; older gaps are covered without asking.
constexpr std::int64_t statistics_horizon_ms = 2'505'600'000;

// One row of the statistics table: how far the window reaches behind the cursor, and which field
// of the caller's MetricSpans says how far it reaches ahead. The member pointer lets the table
// stay constant while the spans vary by call.
struct StatWindow {
  std::string_view kind;
  std::int64_t back_ms;
  std::int64_t MetricSpans::* ahead;
};

// The 5-minute series reach back 30 minutes, six periods; the hourly ones reach back 27 hours.
// Each kind must be one futures_stat_kind knows, or its step fails.
constexpr std::array<StatWindow, 7> stat_windows{{
    {"oi_5m", 1'800'000, &MetricSpans::ahead_5m_ms},
    {"glsr_5m", 1'800'000, &MetricSpans::ahead_5m_ms},
    {"ttar_5m", 1'800'000, &MetricSpans::ahead_5m_ms},
    {"ttpr_5m", 1'800'000, &MetricSpans::ahead_5m_ms},
    {"taker_5m", 1'800'000, &MetricSpans::ahead_5m_ms},
    {"oi_1h", 97'200'000, &MetricSpans::ahead_1h_ms},
    {"glsr_1h", 97'200'000, &MetricSpans::ahead_1h_ms},
}};

std::optional<std::string> error_of(const Step& step) {
  return step ? std::nullopt : std::optional(step.error());
}

// Fetches the whole range before touching the database, so the connection is not held while a
// request is pending. Coverage is left to the caller, since the same function also stores recent
// rows that must stay uncovered.
boost::asio::awaitable<Step> store_fetched(db::LockedConnection& db, BinanceClient client, const std::string& symbol,
                                           std::string_view kind, std::int64_t from, std::int64_t to) {
  auto rows = co_await fetch_futures_data(client, symbol, std::string(kind), from, to);
  if (!rows) {
    co_return std::unexpected(std::move(rows.error()));
  }
  co_return db.step([&](db::Connection& conn) { return db::store_futures_data(conn, symbol, kind, *rows); });
}

// The settled part gap by gap with its coverage, then the recent part, which is never covered.
boost::asio::awaitable<Step> futures_statistic(db::LockedConnection& db, BinanceClient client,
                                               const std::string& symbol, std::string_view kind, std::int64_t from,
                                               std::int64_t to_wanted, const types::Clock& clock) {
  const auto now = clock.now_ms();
  // The window may reach days past the cursor, so it is cut at the present; a window lying wholly
  // in the future then ends as a success with no request.
  const auto to = std::min(to_wanted, now);
  if (from >= to) {
    co_return Step{};
  }
  const auto settled_before = now - settled_ms;
  const auto horizon = now - statistics_horizon_ms;
  const auto key = fmt::format("fd_{}", kind);
  if (from < settled_before) {
    auto gaps = uncovered_gaps(db, symbol, key, from, std::min(to, settled_before));
    if (!gaps) {
      co_return std::unexpected(std::move(gaps.error()));
    }
    for (const auto& gap : *gaps) {
      // Only the part Binance still keeps is asked for. A gap from 40 to 20 days ago is requested
      // from 29 days ago; one that ended 35 days ago gives start >= end and no request at all.
      const auto start = std::max(gap.start_ms, horizon);
      if (start < gap.end_ms) {
        if (auto stored = co_await store_fetched(db, client, symbol, kind, start, gap.end_ms); !stored) {
          co_return stored;
        }
      }
      // Covers the gap from its own start, not from the clipped one, so the part beyond the
      // horizon is not looked at again on later calls. It has to follow the store: a failed fetch
      // returns above and leaves the gap open.
      if (auto covered = mark_covered(db, symbol, key, gap.start_ms, gap.end_ms); !covered) {
        co_return covered;
      }
    }
  }
  // Picks up where the settled part stopped. For a window from 27 hours ago until now, the gaps
  // run up to 2 hours ago and this asks for the last 2 hours. If the whole window is settled,
  // recent is at least to and nothing is asked.
  const auto recent = std::max({from, std::min(to, settled_before), horizon});
  if (recent < to) {
    co_return co_await store_fetched(db, client, symbol, kind, recent, to);
  }
  co_return Step{};
}

// The coin's id, its market record and its chart, each only once the one before it is known.
boost::asio::awaitable<Step> coingecko_rows(db::LockedConnection& db, CoinGeckoClient client, std::string base,
                                            const types::Clock& clock) {
  // The id feeds both later lookups, so a failure here ends the step. The market and chart results
  // are examined only for their errors.
  auto id = co_await coingecko_coin_id(client, db, clock, std::move(base));
  if (!id) {
    co_return std::unexpected(std::move(id.error()));
  }
  auto market = co_await coingecko_markets(client, db, clock, *id);
  if (!market) {
    co_return std::unexpected(std::move(market.error()));
  }
  auto chart = co_await coingecko_market_chart(client, db, clock, *id);
  if (!chart) {
    co_return std::unexpected(std::move(chart.error()));
  }
  co_return Step{};
}

}  // namespace metric_steps

void record_fetch_failure(std::vector<std::string>& failures, std::string_view label,
                          const std::optional<std::string>& error) {
  // An absent error means the step succeeded. The match is on the start of the text, so an offline
  // message with something put before it would be listed as a failure.
  if (!error || error->starts_with("offline mode")) {
    return;
  }
  failures.push_back(fmt::format("{}: {}", label, *error));
}

boost::asio::awaitable<std::vector<std::string>> ensure_metric_data(db::LockedConnection& db, CandleClients clients,
                                                                    CoinGeckoClient coingecko, std::string symbol,
                                                                    std::int64_t onboard_ms, std::int64_t cursor_ms,
                                                                    MetricSpans spans, const types::Clock& clock) {
  namespace steps = metric_steps;
  const auto symbols = types::spot_symbol_for_perp(symbol);
  const auto& perp = symbols.perp;
  std::vector<std::string> failures;
  // Captures the failure list by reference and never stops the run: a failed step adds its line
  // and the next one starts regardless.
  auto record = [&](std::string_view label, const steps::Step& step) {
    record_fetch_failure(failures, label, steps::error_of(step));
  };
  // Each co_await stands alone: a temporary awaited inside a larger expression may not outlive it.
  auto minutes = co_await ensure_candles_1m(std::nullopt, db, clients, perp, "binance", cursor_ms - 363'600'000,
                                            cursor_ms + spans.ahead_1m_ms, clock);
  record("futures 1m", minutes);
  // Spot minutes start 25 hours before the cursor, while the futures minutes above start 101 hours
  // before it.
  auto spot_minutes = co_await ensure_candles_1m(std::nullopt, db, clients, symbols.spot, "spot",
                                                 cursor_ms - 90'000'000, cursor_ms + spans.ahead_1m_ms, clock);
  record("spot 1m", spot_minutes);
  // The perpetual's days start at its onboarding and so span its whole history; the spot days
  // below start only 12 days before the cursor.
  auto days = co_await ensure_daily_candles(db, clients.binance, symbols, false, onboard_ms,
                                            cursor_ms + spans.ahead_daily_ms, clock);
  record("futures daily", days);
  auto spot_days = co_await ensure_daily_candles(db, clients.binance, symbols, true, cursor_ms - 1'036'800'000,
                                                 cursor_ms + spans.ahead_daily_ms, clock);
  record("spot daily", spot_days);
  // Funding reaches 10 days back and shares the minute windows' reach ahead.
  auto funding = co_await ingest_funding(db, clients.binance, perp, cursor_ms - 864'000'000,
                                         cursor_ms + spans.ahead_1m_ms, clock);
  record("funding", funding);
  struct PriceWindow {
    std::string_view label;
    std::string_view kind;
    std::int64_t back_ms;
  };
  // Mark and index closes need only the last 5 minutes before the cursor, the premium index the
  // last 9 hours.
  for (const auto& price : {PriceWindow{"mark price", "mark", 300'000}, PriceWindow{"index price", "index", 300'000},
                            PriceWindow{"premium index", "premium", 32'400'000}}) {
    auto closes = co_await ensure_price_1m(db, clients.binance, perp, std::string(price.kind),
                                           cursor_ms - price.back_ms, cursor_ms + spans.ahead_price_ms, clock);
    record(price.label, closes);
  }
  for (const auto& window : steps::stat_windows) {
    // spans.*window.ahead reads the field the table row names. With the default spans, oi_1h runs
    // from 27 hours before the cursor to 14 days after it, and futures_statistic then cuts that at
    // the present.
    auto statistic = co_await steps::futures_statistic(db, clients.binance, perp, window.kind,
                                                       cursor_ms - window.back_ms, cursor_ms + spans.*window.ahead,
                                                       clock);
    record(window.kind, statistic);
  }
  auto coin = co_await steps::coingecko_rows(db, coingecko, symbols.base, clock);
  record("CoinGecko", coin);
  co_return failures;
}

}  // namespace kestrune::bt
