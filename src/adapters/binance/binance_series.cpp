/*
 * Fetches Binance futures series over REST, one coroutine for each kind of answer. Each awaits a
 * single get charged with its weight and passes a failure's error on unchanged; the exchange
 * information is handed back unread, the other answers become points. None of them pages by
 * itself: for more history the caller asks again with another end_ms.
 */
#include "adapters/binance/binance_series.hpp"

#include "adapters/binance/binance_futures_data.hpp"
#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_klines.hpp"
#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_rows.hpp"
#include "adapters/json_rows.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

constexpr double exchange_info_weight = 10;
constexpr double recent_oi_weight = 1;
// Binance's kline weight grows with the limit asked for, so this value and premium_page_limit have
// to be changed together.
constexpr double premium_page_weight = 10;
constexpr double ratio_page_weight = 1;
constexpr std::int64_t premium_page_limit = 1500;
constexpr std::int64_t recent_oi_limit = 100;
// Kept equal to binance_ratio_full_page: with a lower limit here, a full page would hold fewer
// points than that and look like a short one.
constexpr std::int64_t ratio_page_limit = 500;

BinanceFuturesStat series_stat(RatioSeries series) {
  switch (series) {
    case RatioSeries::global_accounts: return BinanceFuturesStat::global_accounts;
    case RatioSeries::top_accounts: return BinanceFuturesStat::top_accounts;
    case RatioSeries::top_positions: return BinanceFuturesStat::top_positions;
  }
  // A value outside the enumerators falls back to the global accounts.
  return BinanceFuturesStat::global_accounts;
}

}  // namespace

VenueCall<boost::json::value> binance_exchange_info(RestSource& rest) {
  co_return co_await rest.get(types::VenueId::binance, binance_exchange_info_url(), exchange_info_weight);
}

// The symbol is taken by value because it is used again after the await, when a caller's temporary
// may be gone. The source is only referenced and has to outlive the call.
VenueCall<std::vector<types::OiPoint>> binance_recent_oi_history(RestSource& rest, std::string symbol) {
  // No stat is named, so this relies on the request's default being the open-interest history. 100
  // points of five minutes reach back 500 minutes, a little over eight hours.
  const auto url = binance_futures_stat_url({.symbol = symbol, .period = "5m", .window = {.limit = recent_oi_limit}});
  auto answer = co_await rest.get(types::VenueId::binance, url, recent_oi_weight);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }
  co_return binance_oi_hist_rows(*answer, symbol);
}

VenueCall<std::vector<PremiumPoint>> binance_premium_page(RestSource& rest, std::string symbol, std::int64_t end_ms) {
  // 1500 klines of five minutes cover 125 hours, so one page spans a little over five days.
  const auto url = binance_klines_url({.price = BinanceKlinePrice::premium,
                                       .symbol = symbol,
                                       .interval = "5m",
                                       .window = {.limit = premium_page_limit, .page_end_ms = end_ms}});
  auto answer = co_await rest.get(types::VenueId::binance, url, premium_page_weight);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }
  std::vector<PremiumPoint> points;
  for (const auto& kline : rows_at(*answer, {})) {
    points.push_back({readers::json_i64(element_at(kline, BinanceKlineElement::open_time)),
                      readers::json_f64(element_at(kline, BinanceKlineElement::close))});
  }
  co_return points;
}

VenueCall<std::vector<RatioPoint>> binance_ratio_page(RestSource& rest, RatioSeries series, std::string symbol,
                                                      std::string period, std::int64_t end_ms) {
  const auto url = binance_futures_stat_url({.stat = series_stat(series),
                                             .symbol = symbol,
                                             .period = period,
                                             .window = {.limit = ratio_page_limit, .page_end_ms = end_ms}});
  auto answer = co_await rest.get(types::VenueId::binance, url, ratio_page_weight);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }
  // Without this test an error object could pass for a page without points. binance_premium_page
  // makes no such difference and gives an empty page for it.
  if (!answer->is_array()) {
    co_return std::unexpected(std::string("ratio history: the answer is no list"));
  }
  std::vector<RatioPoint> points;
  for (const auto* entry : futures_data_rows(*answer)) {
    // The dereference relies on futures_data_rows leaving out rows without a readable time. A
    // ratio that does not read stays in as a point of 0.
    points.push_back({*futures_data_time(*entry), readers::json_f64(member_at(*entry, "longShortRatio"))});
  }
  co_return points;
}

}  // namespace kestrune::adapters
