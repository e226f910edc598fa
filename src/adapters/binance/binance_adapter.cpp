/*
 * Turns Binance's REST answers and trade streams into the program's own types. A REST call builds
 * a URL, sends it through the shared source with the weight it costs, and reads the JSON into
 * candles, points or symbol data; a failed request normally comes back to the caller as the error,
 * while positioning turns it into a 0. Futures exchange info is the one answer kept between calls.
 * Open interest joins two requests made in turn, its history walks back page by page, and
 * positioning sends its four requests together.
 */
#include "adapters/binance/binance_adapter.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "adapters/binance/binance_futures_data.hpp"
#include "adapters/binance/binance_funding_rate.hpp"
#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_rows.hpp"
#include "adapters/binance/binance_stream.hpp"
#include "adapters/binance/binance_urls.hpp"
#include "adapters/ws/ws_session.hpp"
#include "net/runtime/join_all.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

namespace asio = boost::asio;

// Weights go along with each request and must match the limits below: candles sends the full limit
// and its fixed weight however short the span is.
constexpr double klines_weight = 10;
constexpr double spot_klines_weight = 2;
constexpr std::int64_t klines_limit = 1500;
constexpr std::int64_t spot_klines_limit = 1000;
constexpr double light_weight = 1;
constexpr double exchange_info_weight = 10;
constexpr double spot_exchange_info_weight = 20;
// openInterestHist: 500 rows a page, at most 18 pages; a short page is the last.
constexpr std::size_t oi_history_max_pages = 18;
// Set below the 500 rows asked for, so a page with a few rows missing doesn't end the walk: 450
// rows go on to the next page, 399 stop it. Eighteen full pages give 9000 rows, which at 5 minutes
// each is 31.25 days.
constexpr std::size_t oi_history_full_page = 400;
constexpr std::int64_t oi_history_page = 500;
constexpr double funding_interval_h = 8;

// The four long/short series, each read from its first row.
struct PositioningSeries {
  BinanceFuturesStat stat;
  std::string_view key;
  // A pointer to member, so one loop can fill a different field of the point for each series.
  double types::PositioningPoint::*field;
};
// The order matters: positioning sends its requests in this order and matches each answer to its
// row here by index.
constexpr PositioningSeries positioning_series[] = {
    {BinanceFuturesStat::global_accounts, "longShortRatio", &types::PositioningPoint::gls},
    {BinanceFuturesStat::top_positions, "longShortRatio", &types::PositioningPoint::tpl},
    {BinanceFuturesStat::top_accounts, "longShortRatio", &types::PositioningPoint::tal},
    {BinanceFuturesStat::taker_volume, "buySellRatio", &types::PositioningPoint::taker},
};

// Holds its own handle to the source, which the adapter's owner may let go while the call runs.
asio::awaitable<JsonAnswer> get_shared(std::shared_ptr<RestSource> rest, std::string url, double weight) {
  // The url is taken by value because the awaitable doesn't run until it is awaited, by which time
  // the caller's loop variable is gone; the coroutine frame keeps its own copy.
  co_return co_await rest->get(types::VenueId::binance, std::move(url), weight);
}

// The first row whose time reads.
double first_row_value(const JsonAnswer& answer, std::string_view key) {
  // A failed request and an answer with no usable row both give 0, so the caller can't tell them
  // from a ratio of 0.
  if (!answer) {
    return 0;
  }
  const auto rows = futures_data_rows(*answer);
  return rows.empty() ? 0 : readers::json_f64(*rows.front(), key);
}

}  // namespace

// Symbols is read by two arguments of one call, whose order of evaluation isn't fixed, so neither
// may move from it.
boost::asio::awaitable<StreamResult> BinanceAdapter::stream(bool spot, std::vector<std::string> symbols,
                                                            StreamSink sink) {
  co_return co_await run_ws_session(binance_stream_config(spot, symbols), spot, std::move(sink),
                                    binance_frame_parser(same_name_instruments(symbols)));
}

// Spot asks for the one symbol on each call. Futures asks for the list without naming a symbol and
// keeps it, so a later call for another symbol can be answered with no request while the copy is
// fresh.
VenueCall<types::SymbolMeta> BinanceAdapter::meta(bool spot, std::string symbol) {
  // Capturing symbol by reference is sound since it is a coroutine parameter and lives in the
  // frame until the call ends, across the awaits.
  const auto read = [&](const boost::json::value& answer) { return parse_exchange_info(answer, symbol); };
  if (spot) {
    co_return co_await get_read(binance_exchange_info_url(true, symbol), read, spot_exchange_info_weight);
  }
  if (auto cached = exchange_info_.fresh(clock_.now_ms())) {
    co_return parse_exchange_info(*cached, symbol);
  }
  auto answer = co_await get(binance_exchange_info_url(), exchange_info_weight);
  if (!answer) {
    co_return std::unexpected(answer.error());
  }
  // The raw answer is stored before it is parsed, so a symbol that can't be read from it doesn't
  // stop the list being kept for others. A failed request returns earlier and is never stored. The
  // clock is read again because the request took time.
  exchange_info_.store(*answer, clock_.now_ms());
  co_return parse_exchange_info(*answer, symbol);
}

// Shared by klines and spot_klines. It sends one request and doesn't page: with 1m bars the limit
// covers 25 hours on futures (1500 bars) and 16 hours 40 minutes on spot (1000 bars).
VenueCall<std::vector<types::LiveCandle>> BinanceAdapter::candles(bool spot, std::string symbol, std::string interval,
                                                                  std::int64_t start_ms, std::int64_t end_ms) {
  const auto url = binance_klines_url({.spot = spot,
                                       .symbol = symbol,
                                       .interval = interval,
                                       .window = {.start_ms = start_ms,
                                                  .end_ms = end_ms,
                                                  .limit = spot ? spot_klines_limit : klines_limit}});
  co_return co_await get_read(url, binance_kline_rows, spot ? spot_klines_weight : klines_weight);
}

VenueCall<std::vector<types::LiveCandle>> BinanceAdapter::klines(std::string symbol, std::string interval,
                                                                 std::int64_t start_ms, std::int64_t end_ms) {
  co_return co_await candles(false, std::move(symbol), std::move(interval), start_ms, end_ms);
}

VenueCall<std::vector<types::LiveCandle>> BinanceAdapter::spot_klines(std::string symbol, std::string interval,
                                                                      std::int64_t start_ms, std::int64_t end_ms) {
  co_return co_await candles(true, std::move(symbol), std::move(interval), start_ms, end_ms);
}

// The open interest comes in the base asset and is valued at the mark price: 2.5 at a mark of
// 40,000 gives usd 100,000. The two requests run one after the other, so the price is read
// slightly later than the amount, and a failure of either fails the call.
VenueCall<types::OiPoint> BinanceAdapter::open_interest(std::string symbol) {
  auto interest = co_await get(binance_open_interest_url(symbol), light_weight);
  if (!interest) {
    co_return std::unexpected(interest.error());
  }
  auto premium = co_await get(binance_premium_index_url(symbol), light_weight);
  if (!premium) {
    co_return std::unexpected(premium.error());
  }
  const double base = readers::json_f64(*interest, "openInterest");
  const double mark = readers::json_f64(*premium, "markPrice");
  co_return types::OiPoint{.ts = clock_.now_ms(),
                           .exchange = types::VenueId::binance,
                           .symbol = symbol,
                           .usd = base * mark,
                           .base = base};
}

VenueCall<types::FundingPoint> BinanceAdapter::funding(std::string symbol) {
  auto premium = co_await get(binance_premium_index_url(symbol), light_weight);
  if (!premium) {
    co_return std::unexpected(premium.error());
  }
  const double rate = readers::json_f64(*premium, "lastFundingRate");
  // The time is the local clock's at the answer, and predicted repeats the rate, as both come from
  // lastFundingRate.
  co_return types::FundingPoint{.ts = clock_.now_ms(),
                                .exchange = types::VenueId::binance,
                                .symbol = symbol,
                                .rate = rate,
                                .next_ts = readers::json_i64(*premium, "nextFundingTime"),
                                .predicted = rate,
                                .interval_h = funding_interval_h,
                                .mark = readers::json_f64(*premium, "markPrice"),
                                .index = readers::json_f64(*premium, "indexPrice")};
}

VenueCall<std::vector<types::FundingPoint>> BinanceAdapter::funding_history(std::string symbol, std::uint32_t limit) {
  co_return co_await get_read(binance_funding_rate_url({.symbol = symbol, .window = {.limit = limit}}),
                              [&](const boost::json::value& answer) { return binance_funding_rows(answer, symbol); });
}

VenueCall<std::vector<types::OiPoint>> BinanceAdapter::oi_history(std::string symbol) {
  // Each page ends at end_ms, which starts at now and moves back past the rows already read.
  std::int64_t end_ms = clock_.now_ms();
  std::vector<types::OiPoint> points;
  for (std::size_t page_number = 0; page_number < oi_history_max_pages; ++page_number) {
    const auto url = binance_futures_stat_url(
        {.symbol = symbol, .period = "5m", .window = {.limit = oi_history_page, .page_end_ms = end_ms}});
    auto page = co_await get(url, light_weight);
    // An error on any page fails the whole call and drops the points gathered so far, whereas an
    // empty page just ends the history.
    if (!page) {
      co_return std::unexpected(page.error());
    }
    if (!page->is_array() || page->get_array().empty()) {
      break;
    }
    auto rows = binance_oi_hist_rows(*page, symbol);
    // Must come before the search for the oldest row, since min_element on an empty range returns
    // its end, which can't be dereferenced.
    if (rows.empty()) {
      break;
    }
    // Taken as the minimum, so the order of rows within a page doesn't matter.
    const auto oldest = std::ranges::min_element(rows, {}, &types::OiPoint::ts)->ts;
    const bool short_page = rows.size() < oi_history_full_page;
    points.insert(points.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    // A page that reaches no further back than end_ms would make the walk stand still, so it stops
    // there; its rows are already added.
    if (oldest >= end_ms || short_page) {
      break;
    }
    // One millisecond before the oldest row, so that row isn't fetched twice: an oldest time of
    // 700,000 makes the next page end at 699,999.
    end_ms = oldest - 1;
  }
  // Pages were added newest first, so the points need sorting to come out oldest first; points
  // with equal times keep their order of arrival.
  std::ranges::stable_sort(points, {}, &types::OiPoint::ts);
  co_return points;
}

VenueCall<std::optional<types::PositioningPoint>> BinanceAdapter::positioning(std::string symbol) {
  std::vector<asio::awaitable<JsonAnswer>> requests;
  for (const auto& series : positioning_series) {
    const auto url =
        binance_futures_stat_url({.stat = series.stat, .symbol = symbol, .period = "5m", .window = {.limit = 1}});
    requests.push_back(get_shared(rest_, url, light_weight));
  }
  // Waits for all four answers, so the point is only built once each request has succeeded or
  // failed.
  auto answers = co_await net::join_all(std::move(requests));
  types::PositioningPoint point;
  for (std::size_t index = 0; index < answers.size(); ++index) {
    auto& answer = answers[index];
    // Each answer has two layers of result, one from the join and one from the request. Folding
    // them into one lets either kind of failure read as 0 while the other ratios keep their
    // values.
    const JsonAnswer flat = answer ? std::move(*answer) : JsonAnswer(std::unexpected(answer.error()));
    point.*positioning_series[index].field = first_row_value(flat, positioning_series[index].key);
  }
  point.ts = clock_.now_ms();
  co_return point;
}

}  // namespace kestrune::adapters
