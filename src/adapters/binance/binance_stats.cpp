/*
 * Builds one symbol's fixed batch of six requests and folds the six answers into one BinanceStats.
 * The two halves are tied by order alone: the answer at a place must belong to the request at that
 * place, and the place constants name them for the reader. Each answer is tested by itself, so a
 * failed one leaves its part at the default while the others still fill theirs. The remaining
 * functions reduce klines and funding points to plain lists of numbers.
 */
#include "adapters/binance/binance_stats.hpp"

#include <cmath>

#include "adapters/binance/binance_klines.hpp"
#include "adapters/binance/binance_market_feed.hpp"
#include "adapters/binance/binance_market_snapshots.hpp"
#include "readers/lenient_json.hpp"

namespace kestrune::adapters {
namespace {

constexpr double stats_ticker_weight = 1;
constexpr double stats_premium_weight = 1;
constexpr double stats_spot_ticker_weight = 2;
constexpr double stats_klines_weight = 2;
constexpr std::int64_t hourly_closes = 100;
// Eight rows less the day still open leave seven closed days.
constexpr std::int64_t daily_rows = 8;
// The newest daily kline is the day still open.
constexpr std::size_t stats_open_days = 1;

// Places of the answers, in the order of binance_stats_requests.
constexpr std::size_t stats_futures_ticker = 0;
constexpr std::size_t stats_premium_index = 1;
constexpr std::size_t stats_spot_ticker = 2;
constexpr std::size_t stats_hourly_klines = 3;
constexpr std::size_t stats_daily_klines = 4;
constexpr std::size_t stats_funding_info = 5;
constexpr double stats_funding_info_weight = 1;

StatsRequest stats_request(std::string url, double weight) { return {types::VenueId::binance, std::move(url), weight}; }

}  // namespace

std::array<StatsRequest, binance_stats_request_count> binance_stats_requests(std::string_view symbol) {
  // Moving an entry means changing its place constant as well. All entries have the same type, so
  // the compiler would not notice a ticker being read as a premium index. The flag of the ticker
  // URL picks the market, false for futures and true for spot.
  return {
      stats_request(binance_ticker_24h_url(false, symbol), stats_ticker_weight),
      stats_request(binance_premium_index_url(symbol), stats_premium_weight),
      stats_request(binance_ticker_24h_url(true, symbol), stats_spot_ticker_weight),
      stats_request(binance_klines_url({.symbol = symbol, .interval = "1h", .window = {.limit = hourly_closes}}),
                    stats_klines_weight),
      stats_request(binance_klines_url({.symbol = symbol, .interval = "1d", .window = {.limit = daily_rows}}),
                    stats_klines_weight),
      stats_request(binance_funding_info_url(), stats_funding_info_weight),
  };
}

BinanceStats read_binance_stats(const StatsAnswers& answers, std::string_view symbol) {
  BinanceStats stats;
  if (const auto& ticker = answers[stats_futures_ticker]) {
    stats.ticker = StatsTicker{.last_price = readers::json_f64(*ticker, "lastPrice"),
                               .change_pct = readers::json_f64(*ticker, "priceChangePercent"),
                               .quote_volume = readers::json_f64(*ticker, "quoteVolume")};
  }
  if (const auto& premium = answers[stats_premium_index]) {
    // The funding rate is not scaled here: 0.0001 stays 0.0001, while binance_funding_pct would
    // make it 0.01. The ticker's change above comes in percent already.
    stats.premium = StatsPremium{.mark = readers::json_f64(*premium, "markPrice"),
                                 .index = readers::json_f64(*premium, "indexPrice"),
                                 .funding_rate = readers::json_f64(*premium, "lastFundingRate")};
  }
  if (const auto& spot = answers[stats_spot_ticker]) {
    stats.spot_quote_volume = readers::json_f64(*spot, "quoteVolume");
  }
  if (const auto& hourly = answers[stats_hourly_klines]) {
    stats.closes = kline_closes(*hourly);
  }
  if (const auto& daily = answers[stats_daily_klines]) {
    stats.daily_volumes = closed_daily_quote_volumes(*daily, stats_open_days);
  }
  if (const auto& intervals = answers[stats_funding_info]) {
    // The list is searched for the one symbol. An entry that is zero, negative or not finite is
    // passed over and leaves the default of 8 hours; if the symbol came twice, the last usable
    // entry would win, as the loop does not stop at a match.
    for (const auto& [listed, hours] : binance_funding_hours(*intervals)) {
      if (listed == symbol && std::isfinite(hours) && hours > 0) {
        stats.funding_hours = hours;
      }
    }
  }
  return stats;
}

std::vector<double> kline_closes(const boost::json::value& klines) {
  std::vector<double> closes;
  for (const auto& kline : binance_lenient_klines(klines)) {
    closes.push_back(kline.close);
  }
  return closes;
}

std::vector<double> closed_daily_quote_volumes(const boost::json::value& klines, std::size_t skip) {
  const auto rows = binance_lenient_klines(klines);
  std::vector<double> volumes;
  // Walks back from the newest row, which is the last. With 8 rows and skip 1, index runs from 8
  // to 2 and reads rows[6] down to rows[0], seven volumes. Testing index > skip before subtracting
  // keeps the unsigned index from wrapping, and with no more than skip rows the loop never starts.
  for (std::size_t index = rows.size(); index > skip; --index) {
    volumes.push_back(rows[index - 1 - skip].quote_volume);
  }
  return volumes;
}

std::vector<double> binance_funding_pct(std::span<const types::FundingPoint> points) {
  std::vector<double> rates;
  for (const auto& point : points) {
    if (point.exchange == types::VenueId::binance) {
      // From fraction to percent: 0.0001 becomes 0.01.
      rates.push_back(point.rate * 100);
    }
  }
  return rates;
}

}  // namespace kestrune::adapters
