/*
 * Checks one symbol against the chosen traits and builds a row only if a flag was raised. Funding
 * comes straight from the snapshot, while divergence and volume each send requests of their own,
 * and only when their trait was chosen. Missing values travel as empty optionals and unreadable
 * ones as NaN; both fail the threshold tests, so bad data raises no flag. The flags are collected
 * last, in a fixed order.
 */
#include "tools/scan_check.hpp"

#include <algorithm>
#include <cmath>

#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_tool_urls.hpp"
#include "tools/analysis.hpp"
#include "tools/answer_reads.hpp"

namespace kestrune::tools {
namespace {

// Retail leaning one way (strictly below or above) while the top traders lean the other.
constexpr double ratio_low = 0.8;
constexpr double ratio_high = 1.2;
// 0.1 % per funding period in either direction counts as crowded.
constexpr double funding_threshold = 0.001;
constexpr double spike_ratio = 1.8;

constexpr ScanFlag short_squeeze{"SHORT SQUEEZE", "up", ScanTrait::divergence};
constexpr ScanFlag long_squeeze{"LONG SQUEEZE", "down", ScanTrait::divergence};
constexpr ScanFlag high_funding{"HIGH FUNDING", "warn", ScanTrait::funding};
constexpr ScanFlag low_funding{"LOW FUNDING", "warn", ScanTrait::funding};
constexpr ScanFlag volume_spike{"VOLUME SPIKE", "info", ScanTrait::volume_median};

bool has_trait(const std::vector<ScanTrait>& traits, ScanTrait trait) {
  return std::ranges::find(traits, trait) != traits.end();
}

double zero_if_missing(const std::optional<double>& value) {
  return value && !std::isnan(*value) ? *value : 0;
}

std::optional<ScanFlag> squeeze_of(const std::optional<double>& global, const std::optional<double>& top) {
  if (!global || !top) {
    return std::nullopt;
  }
  // Both limits are strict: 0.7 for all accounts with 1.3 for the top traders is a short squeeze,
  // but exactly 0.8 is not. NaN fails both tests and gives no flag.
  if (*global < ratio_low && *top > ratio_high) {
    return short_squeeze;
  }
  if (*global > ratio_high && *top < ratio_low) {
    return long_squeeze;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> read_ratio(const std::optional<boost::json::value>& answer) {
  if (!answer) {
    return std::nullopt;
  }
  // Every long/short series names its ratio alike; the last element counts whatever its shape.
  const auto rows = adapters::read_binance_futures_stat(adapters::BinanceFuturesStat::global_accounts, *answer,
                                                        {.numbers = js_numbers_or_nan, .bad_row = adapters::BadRow::keep});
  if (!rows) {
    return std::nullopt;
  }
  // back() needs at least one row, which the check above relies on the reader to guarantee.
  return rows->back().value;
}

boost::asio::awaitable<std::optional<ScanRow>> check_symbol(CachedFetcher& fetcher, std::string symbol,
                                                            const TickerSnapshot& snapshot,
                                                            const std::vector<ScanTrait>& traits) {
  const auto found = snapshot.find(symbol);
  // Without an entry there is no funding rate and no day volume, so only the squeeze can still
  // flag the symbol.
  const TickerEntry* entry = found != snapshot.end() ? &found->second : nullptr;

  std::optional<double> global;
  std::optional<double> top;
  std::optional<ScanFlag> squeeze;
  if (has_trait(traits, ScanTrait::divergence)) {
    using enum adapters::BinanceFuturesStat;
    global = read_ratio(co_await fetcher.get(adapters::binance_latest_ratio_url(global_accounts, symbol)));
    top = read_ratio(co_await fetcher.get(adapters::binance_latest_ratio_url(top_positions, symbol)));
    // The account ratio stands in only when the position ratio is absent. A NaN position ratio
    // counts as present, so it triggers no second request.
    if (!top) {
      top = read_ratio(co_await fetcher.get(adapters::binance_latest_ratio_url(top_accounts, symbol)));
    }
    squeeze = squeeze_of(global, top);
  }

  // The rate is read whatever the traits, so a row flagged for another reason still shows it.
  const auto funding_rate = entry != nullptr ? entry->funding_rate : std::nullopt;
  const bool funding_flag =
      has_trait(traits, ScanTrait::funding) && funding_rate && std::abs(*funding_rate) >= funding_threshold;

  std::optional<double> volume_ratio;
  bool spike = false;
  if (has_trait(traits, ScanTrait::volume_median)) {
    std::vector<std::string> scratch;
    const auto weekly = co_await weekly_volume_median(fetcher, symbol, scratch);
    // A zero median would make the division below meaningless, and a NaN one would put NaN in the
    // row.
    if (weekly && *weekly != 0 && !std::isnan(*weekly)) {
      // Spot and futures volume are added, and a missing half counts as 0. Spot 30 million plus
      // futures 60 million against a median of 50 million gives 1.8, which just reaches the spike
      // limit.
      const double total = entry != nullptr ? zero_if_missing(entry->spot_volume) + zero_if_missing(entry->volume_usd) : 0;
      if (total > 0) {
        volume_ratio = total / *weekly;
        spike = *volume_ratio >= spike_ratio;
      }
    }
  }

  // ScanRow promises this order: funding, divergence, volume. The number of flags is also the
  // first ranking key in ordered_scan_rows.
  std::vector<ScanFlag> matched;
  if (funding_flag) {
    // The threshold took the absolute value, so the sign picks the badge here: -0.0012 passes and
    // becomes LOW FUNDING.
    matched.push_back(*funding_rate > 0 ? high_funding : low_funding);
  }
  if (squeeze) {
    matched.push_back(*squeeze);
  }
  if (spike) {
    matched.push_back(volume_spike);
  }
  if (matched.empty()) {
    co_return std::nullopt;
  }
  // The symbol can be moved only now, after the last request that names it.
  ScanRow row{.symbol = std::move(symbol),
              .funding_rate = funding_rate,
              .global_ratio = global,
              .top_ratio = top,
              .divergence_spread = global && top ? std::abs(*top - *global) : 0,
              .volume_median_ratio = volume_ratio,
              .matched = std::move(matched)};
  if (entry != nullptr) {
    row.price = entry->price;
    row.change_pct_24h = entry->change_pct_24h;
    row.volume_usd = entry->volume_usd;
  }
  co_return row;
}

}  // namespace kestrune::tools
