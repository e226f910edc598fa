#include "analyzer/history_fetch.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "adapters/binance/binance_urls.hpp"
#include "analyzer/analyzer_fetch.hpp"
#include "types/checked_math.hpp"

namespace kestrune::analyzer {
namespace {

// 480 five-minute periods: within the 500 points one request returns.
constexpr std::int64_t futures_data_chunk_ms = 144'000'000;
constexpr std::int64_t price_kline_step_ms = 60'000;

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
                                               const std::function<std::vector<Row>(const boost::json::array&)>& read,
                                               const std::function<std::int64_t(const Row&)>& time) {
  Pages<Row> pages;
  for (std::int64_t cursor = paging.from_ms; cursor < paging.to_ms;) {
    auto answer = co_await analyzer_fetch(url(cursor), ctx);
    if (!answer) {
      pages.error = std::move(answer.error());
      break;
    }
    const auto* page = answer->if_array();
    if (!page) {
      break;
    }
    auto read_rows = read(*page);
    if (read_rows.empty()) {
      break;
    }
    const std::int64_t next = types::sat_add(time(read_rows.back()), paging.step_ms);
    const bool full = read_rows.size() >= paging.page;
    pages.rows.insert(pages.rows.end(), read_rows.begin(), read_rows.end());
    if (!full || next <= cursor) {  // a page that does not move on would be asked for again and again
      break;
    }
    cursor = next;
  }
  co_return pages;
}

template <class Point>
void sort_by_time(std::vector<Point>& points) {
  std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.ts < b.ts; });
}

}  // namespace

boost::asio::awaitable<std::expected<std::vector<Kline>, std::string>> fetch_klines(
    FetchContext& ctx, std::string symbol, std::string interval, std::int64_t step_ms, std::int64_t from_ms,
    std::int64_t to_ms, bool spot) {
  auto pages = co_await fetch_pages<Kline>(
      ctx, {from_ms, to_ms, step_ms, adapters::binance_history_kline_page},
      [&](std::int64_t cursor) { return adapters::binance_history_klines_url(spot, symbol, interval, cursor, to_ms - 1); },
      collect_klines, [](const Kline& row) { return row.open_time; });
  if (pages.error) {
    co_return std::unexpected(std::move(*pages.error));
  }
  co_return std::move(pages.rows);
}

boost::asio::awaitable<std::vector<FuturesDataPoint>> fetch_futures_data(FetchContext& ctx, std::string kind,
                                                                         std::string symbol, std::int64_t from_ms,
                                                                         std::int64_t to_ms) {
  std::vector<FuturesDataPoint> points;
  for (std::int64_t chunk = from_ms; chunk < to_ms;) {
    const std::int64_t chunk_end = std::min(types::sat_add(chunk, futures_data_chunk_ms), to_ms);
    const auto answer =
        co_await analyzer_fetch(adapters::binance_futures_data_url(kind, symbol, chunk, chunk_end - 1), ctx);
    if (answer && answer->is_array()) {
      const auto read = collect_futures_data(kind, answer->get_array());
      points.insert(points.end(), read.begin(), read.end());
    }
    chunk = chunk_end;
  }
  sort_by_time(points);
  const auto repeats = std::unique(points.begin(), points.end(),
                                   [](const FuturesDataPoint& a, const FuturesDataPoint& b) { return a.ts == b.ts; });
  points.erase(repeats, points.end());
  co_return points;
}

boost::asio::awaitable<std::vector<PricePoint>> fetch_price_klines(FetchContext& ctx, std::string kind,
                                                                   std::string symbol, std::int64_t from_ms,
                                                                   std::int64_t to_ms) {
  auto pages = co_await fetch_pages<PricePoint>(
      ctx, {from_ms, to_ms, price_kline_step_ms, adapters::binance_price_kline_page},
      [&](std::int64_t cursor) { return adapters::binance_price_klines_url(kind, symbol, cursor, to_ms - 1); },
      collect_price_points, [](const PricePoint& point) { return point.ts; });
  co_return std::move(pages.rows);  // a failed page only ends the series
}

boost::asio::awaitable<std::vector<PricePoint>> fetch_funding_rates(FetchContext& ctx, std::string symbol,
                                                                    std::int64_t from_ms, std::int64_t to_ms) {
  if (from_ms >= to_ms) {
    co_return std::vector<PricePoint>{};
  }
  const auto answer = co_await analyzer_fetch(adapters::binance_funding_history_url(symbol, from_ms, to_ms - 1), ctx);
  if (!answer || !answer->is_array()) {
    co_return std::vector<PricePoint>{};
  }
  auto points = collect_funding_rates(answer->get_array());
  sort_by_time(points);
  co_return points;
}

}  // namespace kestrune::analyzer
