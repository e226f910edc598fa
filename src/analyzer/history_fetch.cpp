/*
 * Downloads the market history one coin's windows need and gathers it into a SymbolHistory.
 * run_symbol_job works out one span covering the job's items, fetches twelve series over it at
 * once, looks for earlier moves in the five-minute candles and, when asked, replays trades for the
 * footprint. Candles are paged by the time of the last row received, the futures statistics are
 * cut into fixed time chunks, and funding takes a single request. Errors travel as values, so a
 * failed optional series leaves a gap or an empty list while the perpetual minute candles decide
 * whether the job goes on.
 */
#include "analyzer/history_fetch.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "adapters/binance/binance_funding_rate.hpp"
#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "analyzer/analyzer_fetch.hpp"
#include "analyzer/analyzer_run.hpp"
#include "analyzer/answer_rows.hpp"
#include "analyzer/detect.hpp"
#include "log/log.hpp"
#include "types/checked_math.hpp"
#include "types/symbols.hpp"
#include "types/time_units.hpp"

namespace kestrune::analyzer {
namespace {

// 480 five-minute periods: within the 500 points one request returns.
constexpr std::int64_t futures_data_chunk_ms = 144'000'000;
constexpr std::int64_t price_kline_step_ms = 60'000;
// Both kline page sizes serve as the limit sent and as the row count that marks a full page; if
// the two uses differed, paging would stop early or ask once too often.
constexpr std::int64_t kline_page = 1000;
constexpr std::int64_t price_kline_page = 500;
constexpr std::int64_t futures_data_page = 500;
constexpr std::int64_t funding_page = 1000;

struct Paging {
  std::int64_t from_ms = 0;
  std::int64_t to_ms = 0;
  std::int64_t step_ms = 0;  // from a row's time to the next page's start
  std::size_t page = 0;      // rows of a full page
};

template <class Row>
struct Pages {
  std::vector<Row> rows;
  std::optional<std::string> error;  // the failed request's; the rows are those before it
};

// Pages forward from `from_ms`: a full page moves the cursor to its last row's time + step while that lies
// before `to_ms`; an answer that is no array, or has no readable row, ends paging. The callables must outlive
// the await.
template <class Row>
boost::asio::awaitable<Pages<Row>> fetch_pages(FetchContext& ctx, Paging paging,
                                               const std::function<std::string(std::int64_t)>& url,
                                               const std::function<AnswerRows<Row>(std::string_view)>& read,
                                               const std::function<std::int64_t(const Row&)>& time) {
  Pages<Row> pages;
  for (std::int64_t cursor = paging.from_ms; cursor < paging.to_ms;) {
    // Declared inside the loop so that an answer without rows is not mistaken for the page before
    // it.
    std::optional<std::vector<Row>> page;
    auto answer = co_await analyzer_read(url(cursor), ctx, keep_rows(std::cref(read), page));
    if (!answer) {
      pages.error = std::move(answer.error());
      break;
    }
    if (!page || page->empty()) {
      break;
    }
    auto& read_rows = *page;
    // A full page of 1000 minute candles from 0 ends with open time 59,940,000, so the next page
    // starts at 60,000,000.
    const std::int64_t next = types::sat_add(time(read_rows.back()), paging.step_ms);
    const bool full = read_rows.size() >= paging.page;
    // Added before the stop tests, so the rows of a short last page are kept.
    pages.rows.insert(pages.rows.end(), read_rows.begin(), read_rows.end());
    if (!full || next <= cursor) {  // a page that does not move on would be asked for again and again
      break;
    }
    cursor = next;
  }
  co_return pages;
}

// The series of a statistic's short kind: "oi" open interest, "glsr" global long/short accounts, "ttar" top
// traders' accounts, "ttpr" top traders' positions, any other the taker buy/sell volume.
adapters::BinanceFuturesStat futures_stat(std::string_view kind) {
  using enum adapters::BinanceFuturesStat;
  if (kind == "oi") {
    return open_interest;
  }
  if (kind == "glsr") {
    return global_accounts;
  }
  if (kind == "ttar") {
    return top_accounts;
  }
  if (kind == "ttpr") {
    return top_positions;
  }
  return taker_volume;
}

template <class Point>
void sort_by_time(std::vector<Point>& points) {
  // Stable, so points of equal time stay in the order they were received; fetch_futures_data
  // relies on this to keep the first.
  std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.ts < b.ts; });
}

}  // namespace

// The texts are taken by value so that they live in the coroutine's frame, where the URL callable
// refers to them across the awaits. The span is half-open, which is why the requests end at to_ms
// - 1.
boost::asio::awaitable<std::expected<std::vector<Kline>, std::string>> fetch_klines(
    FetchContext& ctx, std::string symbol, std::string interval, std::int64_t step_ms, std::int64_t from_ms,
    std::int64_t to_ms, bool spot) {
  auto pages = co_await fetch_pages<Kline>(
      ctx, {from_ms, to_ms, step_ms, kline_page},
      [&](std::int64_t cursor) {
        return adapters::binance_klines_url({.spot = spot,
                                             .symbol = symbol,
                                             .interval = interval,
                                             .window = {.start_ms = cursor, .end_ms = to_ms - 1, .limit = kline_page}});
      },
      read_kline_answer, [](const Kline& row) { return row.open_time; });
  // Partial rows are not handed out: the caller could not tell a series cut short by an error from
  // a complete one.
  if (pages.error) {
    co_return std::unexpected(std::move(*pages.error));
  }
  co_return std::move(pages.rows);
}

boost::asio::awaitable<std::vector<FuturesDataPoint>> fetch_futures_data(FetchContext& ctx, std::string kind,
                                                                         std::string symbol, std::int64_t from_ms,
                                                                         std::int64_t to_ms) {
  std::vector<FuturesDataPoint> points;
  const auto read = [&kind](std::string_view body) { return read_futures_data_answer(kind, body); };
  // Steps by time and not by the rows received, so a failed or empty chunk leaves a gap and the
  // chunks after it are still asked for. A span of 100 hours makes three requests, of 40, 40 and
  // 20 hours.
  for (std::int64_t chunk = from_ms; chunk < to_ms;) {
    const std::int64_t chunk_end = std::min(types::sat_add(chunk, futures_data_chunk_ms), to_ms);
    std::optional<std::vector<FuturesDataPoint>> chunk_points;
    const auto url = adapters::binance_futures_stat_url({.stat = futures_stat(kind),
                                                         .symbol = symbol,
                                                         .period = "5m",
                                                         .window = {.start_ms = chunk,
                                                                    .end_ms = chunk_end - 1,
                                                                    .limit = futures_data_page}});
    const auto answer = co_await analyzer_read(url, ctx, keep_rows(read, chunk_points));
    if (answer && chunk_points) {
      points.insert(points.end(), chunk_points->begin(), chunk_points->end());
    }
    chunk = chunk_end;
  }
  sort_by_time(points);
  // std::unique drops neighbours only, so the sort has to come first.
  const auto repeats = std::unique(points.begin(), points.end(),
                                   [](const FuturesDataPoint& a, const FuturesDataPoint& b) { return a.ts == b.ts; });
  points.erase(repeats, points.end());
  co_return points;
}

boost::asio::awaitable<std::vector<PricePoint>> fetch_price_klines(FetchContext& ctx, std::string kind,
                                                                   std::string symbol, std::int64_t from_ms,
                                                                   std::int64_t to_ms) {
  // Any kind but "index", a misspelt one included, reads the mark price.
  auto pages = co_await fetch_pages<PricePoint>(
      ctx, {from_ms, to_ms, price_kline_step_ms, price_kline_page},
      [&](std::int64_t cursor) {
        return adapters::binance_klines_url(
            {.price = kind == "index" ? adapters::BinanceKlinePrice::index : adapters::BinanceKlinePrice::mark,
             .symbol = symbol,
             .interval = "1m",
             .window = {.start_ms = cursor, .end_ms = to_ms - 1, .limit = price_kline_page}});
      },
      read_price_kline_answer, [](const PricePoint& point) { return point.ts; });
  co_return std::move(pages.rows);  // a failed page only ends the series
}

boost::asio::awaitable<std::vector<PricePoint>> fetch_funding_rates(FetchContext& ctx, std::string symbol,
                                                                    std::int64_t from_ms, std::int64_t to_ms) {
  // The paged fetches skip an empty span through their loop condition; this single request needs
  // its own test, or it would ask for an end before its start.
  if (from_ms >= to_ms) {
    co_return std::vector<PricePoint>{};
  }
  std::optional<std::vector<PricePoint>> points;
  const auto url = adapters::binance_funding_rate_url(
      {.symbol = symbol, .window = {.start_ms = from_ms, .end_ms = to_ms - 1, .limit = funding_page}});
  const auto answer = co_await analyzer_read(url, ctx, keep_rows(read_funding_answer, points));
  if (!answer || !points) {
    co_return std::vector<PricePoint>{};
  }
  sort_by_time(*points);
  co_return std::move(*points);
}

namespace {

// Thirty minutes, the same as lead_in_ms in measure_window.cpp: if that one grew alone, windows
// would begin before the data fetched here.
constexpr std::int64_t job_lead_in_ms = 1'800'000;
// 47 hours, equal to trade_age_ms in measure_window.cpp, which reports windows starting before
// that age as too old.
constexpr std::int64_t trade_horizon_ms = 169'200'000;  // Binance serves trades for about two days

struct JobSpan {
  std::int64_t first = 0;     // the earliest lead-in start
  std::int64_t end = 0;       // the latest window end, at least a minute after first
  std::int64_t earliest = 0;  // the earliest window start
};

// Needs at least one item: the seed values are the far ends of the integer range, and the last
// step would overflow on them. run_symbol_job returns before this call when the job is empty.
JobSpan job_span(const SymbolJob& job, std::int64_t period_end) {
  JobSpan span{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
               std::numeric_limits<std::int64_t>::max()};
  for (const auto& item : job.items) {
    // The same end as bounds_of gives in measure_window.cpp. For a move ending at 12:00 a period
    // end of 12:10 is taken as it is, 13:00 is cut to 12:31 and 11:00 is raised to 12:01.
    const std::int64_t item_end =
        item.move ? std::min(item.move->end + 31 * types::minute_ms, std::max(item.move->end + types::minute_ms, period_end))
                  : item.t;
    span.first = std::min(span.first, item.t - job_lead_in_ms);
    span.end = std::max(span.end, item_end);
    span.earliest = std::min(span.earliest, item.t);
  }
  span.end = std::max(span.first + types::minute_ms, span.end);
  return span;
}

}  // namespace

boost::asio::awaitable<std::expected<SymbolHistory, std::string>> run_symbol_job(SymbolJob job, FetchContext& ctx,
                                                                                 const RunContext& run,
                                                                                 bool log_end_line) {
  using namespace boost::asio::experimental::awaitable_operators;
  using types::day_ms;
  const std::int64_t started_ms = ctx.limiter->time().monotonic_ms();
  // Called before each co_return, so a job logs one end line on success, error and cancellation
  // alike.
  auto log_end = [&] {
    if (!log_end_line) {
      return;
    }
    log::info(analyzer_target, "analyzer: {}: {} windows in {} ms, {} trade pages so far", job.symbol, job.items.size(),
              ctx.limiter->time().monotonic_ms() - started_ms, ctx.trade_pages.load());
  };
  SymbolHistory history;
  history.spot_symbol = types::spot_symbol_for_perp(job.symbol).spot;
  if (job.items.empty()) {
    log_end();
    co_return history;
  }
  const JobSpan span = job_span(job, run.period_end);
  const std::string& symbol = job.symbol;
  // The operator && runs the fetches side by side and yields their results in operand order, so
  // the names must follow that order. The earlier starts feed later sums: a day of minutes for the
  // average volume, 110 hours for the hourly RSI and volatility, three days of five-minute candles
  // for prior moves. Ten minutes of statistics and nine hours of funding make it likely that a
  // value exists at or before the first lead-in.
  auto [perp, spot, hourly, five, oi, glsr, ttar, ttpr, taker, funding, mark, index] = co_await (
      fetch_klines(ctx, symbol, "1m", types::minute_ms, span.first - day_ms, span.end, false) &&
      fetch_klines(ctx, history.spot_symbol, "1m", types::minute_ms, span.first, span.end, true) &&
      fetch_klines(ctx, symbol, "1h", types::hour_ms, span.first - 396'000'000, span.end, false) &&
      fetch_klines(ctx, symbol, "5m", 5 * types::minute_ms, span.earliest - 3 * day_ms, span.end, false) &&
      fetch_futures_data(ctx, "oi", symbol, span.first - 10 * types::minute_ms, span.end) &&
      fetch_futures_data(ctx, "glsr", symbol, span.first - 10 * types::minute_ms, span.end) &&
      fetch_futures_data(ctx, "ttar", symbol, span.first - 10 * types::minute_ms, span.end) &&
      fetch_futures_data(ctx, "ttpr", symbol, span.first - 10 * types::minute_ms, span.end) &&
      fetch_futures_data(ctx, "taker", symbol, span.first - 10 * types::minute_ms, span.end) &&
      fetch_funding_rates(ctx, symbol, span.first - 9 * types::hour_ms, span.end) &&
      fetch_price_klines(ctx, "mark", symbol, span.first, span.end) &&
      fetch_price_klines(ctx, "index", symbol, span.first, span.end));
  // Tested before the results are read: the optional series swallow their errors, so a cancelled
  // run could otherwise pass for a coin with little data, or be reported as a klines error.
  if (ctx.cancel->load()) {
    log_end();
    co_return std::unexpected(std::string(cancelled_text));
  }
  if (!perp) {
    log_end();
    co_return std::unexpected(fmt::format("klines: {}", perp.error()));
  }
  history.perp_1m = std::move(*perp);
  // Left unset when the spot fetch failed or returned no candles; measure_window then writes null
  // for the spot parts.
  if (spot && !spot->empty()) history.spot_1m = std::move(*spot);
  if (hourly) history.perp_1h = std::move(*hourly);
  // The limit is turned from minutes into five-minute bars: 60 becomes 12, while 3 would become 0,
  // with which no move can be found, and is raised to 1.
  if (five)
    history.earlier_moves =
        find_moves(*five, run.params.min_pct, static_cast<std::uint64_t>(std::max<std::int64_t>(1, run.params.max_minutes / 5)));
  history.oi = std::move(oi);
  history.glsr = std::move(glsr);
  history.ttar = std::move(ttar);
  history.ttpr = std::move(ttpr);
  history.taker = std::move(taker);
  history.funding = std::move(funding);
  history.mark = std::move(mark);
  history.index = std::move(index);
  if (run.params.footprint) {
    // Runs after the fetches because it reads the minute candles already stored in the history.
    // The time passed is the oldest moment for which trades are expected to be served, and an
    // error here becomes the job's error.
    auto windows = co_await replay_footprint(
        ctx, job.items, ctx.limiter->time().now_ms() - trade_horizon_ms,
        ReplaySource{.symbol = job.symbol, .tick = job.tick_size, .max_trade_pages = run.params.max_trade_pages,
                     .signals = &run.signals, .minute_klines = history.perp_1m});
    if (!windows) {
      log_end();
      co_return std::unexpected(std::move(windows.error()));
    }
    history.footprint = std::move(*windows);
  }
  log_end();
  co_return history;
}

}  // namespace kestrune::analyzer
