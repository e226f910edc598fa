// Branch A of a coin analysis: the tickers, premium index, open interest, positioning ratios and the
// funding and ratio histories of the symbol, read in a fixed order whatever order they arrive in.
#include "tools/analysis_branches.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "adapters/binance/binance_funding_rate.hpp"
#include "adapters/binance/binance_futures_stats.hpp"
#include "adapters/binance/binance_market_snapshots.hpp"
#include "adapters/binance/binance_tool_urls.hpp"
#include "adapters/binance/binance_urls.hpp"
#include "limits/limiter.hpp"
#include "tools/answer_reads.hpp"
#include "tools/fetch_all.hpp"

namespace kestrune::tools {
namespace {

using boost::json::value;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

enum Request : std::size_t {
  spot_ticker,
  futures_ticker,
  premium_index,
  open_interest,
  global_ratio,
  top_account_ratio,
  top_position_ratio,
  taker_ratio,
  oi_history,
  funding_history,
  global_ratio_hourly,
};

// Funding rates nearer zero than this (in percent per 8 h) are no side to flip from or to.
constexpr double flip_min_rate = 0.01;
constexpr double hours_per_funding = 8;

bool usable_divisor(double number) {
  return number != 0 && !std::isnan(number);
}

const value* answer_of(const std::array<Answer, market_request_count>& answers, Request request) {
  const auto& answer = answers[request];
  return answer ? &*answer : nullptr;
}

// JavaScript's `x || 0`: absent, null, an empty text, zero and false give 0.
std::optional<double> number_or_zero(const adapters::Cell& cell) {
  using Kind = adapters::Cell::Kind;
  if ((cell.kind == Kind::text && cell.text.empty()) || (cell.kind == Kind::boolean && !cell.boolean)) {
    return 0;
  }
  const double number = present_number(cell).value_or(0);
  return number == 0 ? 0 : number;
}
constexpr adapters::NumberRule js_numbers_or_zero{.read = number_or_zero, .missing = 0};

// The answer as one symbol's row: none when there is none, or when it lacks `sent`.
template <class Row>
std::optional<Row> row_with(adapters::RowRead<Row> read, std::optional<double> Row::*sent) {
  if (!read || !((*read).*sent)) {
    return std::nullopt;
  }
  return std::move(*read);
}

void read_tickers(const std::array<Answer, market_request_count>& answers, BranchRecord& out) {
  using adapters::BinanceTicker24h;
  auto& r = out.record;
  const auto* spot_answer = answer_of(answers, spot_ticker);
  const auto* futures_answer = answer_of(answers, futures_ticker);
  const auto ticker_of = [](const value* answer, const adapters::NumberRule& numbers) {
    return answer != nullptr ? adapters::read_binance_ticker(*answer, numbers)
                             : std::unexpected(adapters::RowError{.kind = adapters::RowError::Kind::not_a_row});
  };
  if (const auto spot = row_with(ticker_of(spot_answer, js_numbers), &BinanceTicker24h::last_price)) {
    r.price = spot->last_price;
    r.price_change_pct_24h = spot->change_pct.value_or(nan);
    r.spot_volume_usd = spot->quote_volume.value_or(nan);
  } else {
    out.warnings.emplace_back("Spot ticker unavailable");
  }
  if (const auto futures = row_with(ticker_of(futures_answer, js_numbers), &BinanceTicker24h::quote_volume)) {
    r.futures_volume_usd = futures->quote_volume;
    if (!r.price) {
      r.price = futures->last_price.value_or(nan);
      r.price_change_pct_24h = ticker_of(futures_answer, js_numbers_or_zero)->change_pct;
    }
  } else {
    out.warnings.emplace_back("Futures ticker unavailable (may not have derivatives)");
  }
}

void read_funding_and_interest(const std::array<Answer, market_request_count>& answers, BranchRecord& out) {
  auto& r = out.record;
  std::optional<double> mark;
  const auto* premium_answer = answer_of(answers, premium_index);
  const auto premium = premium_answer != nullptr
                           ? row_with(adapters::read_binance_premium(*premium_answer, js_numbers),
                                      &adapters::BinancePremiumIndex::mark_price)
                           : std::nullopt;
  if (premium) {
    mark = premium->mark_price;
    r.funding_rate_8h = premium->last_funding_rate.value_or(nan) * 100;
    r.funding_rate_1h = *r.funding_rate_8h / hours_per_funding;
    if (premium->index_price) {
      r.index_price = premium->index_price;
      if (usable_divisor(*r.index_price)) {
        r.basis_pct = 100 * (*mark - *r.index_price) / *r.index_price;
      }
    }
  } else {
    out.warnings.emplace_back("Funding rate unavailable");
  }
  const auto* interest_answer = answer_of(answers, open_interest);
  const auto interest = interest_answer != nullptr
                            ? row_with(adapters::read_binance_open_interest(*interest_answer, js_numbers),
                                       &adapters::BinanceOpenInterest::open_interest)
                            : std::nullopt;
  if (interest) {
    r.open_interest_contracts = interest->open_interest;
    const auto price = mark && usable_divisor(*mark) ? mark : r.price;
    if (price && usable_divisor(*price)) {
      r.open_interest_usd = *r.open_interest_contracts * *price;
    }
  } else {
    out.warnings.emplace_back("Open interest unavailable");
  }
}

// Every row of a futures-data answer, as the scan reads them: numbers NaN where they do not read, and a row
// whose time does not read counted all the same, since the list is already in time order.
std::vector<adapters::BinanceFuturesStatRow> stat_rows(const value* answer, adapters::BinanceFuturesStat stat) {
  if (answer == nullptr) {
    return {};
  }
  return adapters::rows_or_none(adapters::read_binance_futures_stat(
      stat, *answer, {.numbers = js_numbers_or_nan, .bad_row = adapters::BadRow::keep}));
}

// The value of the last row of a futures-data answer; none for an empty or unreadable answer.
std::optional<double> last_row_number(const value* answer, adapters::BinanceFuturesStat stat) {
  const auto rows = stat_rows(answer, stat);
  if (rows.empty()) {
    return std::nullopt;
  }
  return rows.back().value;
}

void read_ratios(const std::array<Answer, market_request_count>& answers, BranchRecord& out) {
  auto& r = out.record;
  using enum adapters::BinanceFuturesStat;
  r.global_long_short_ratio = last_row_number(answer_of(answers, global_ratio), global_accounts);
  if (!r.global_long_short_ratio) {
    out.warnings.emplace_back("Global long/short ratio unavailable");
  }
  r.top_trader_account_ratio = last_row_number(answer_of(answers, top_account_ratio), top_accounts);
  r.top_trader_position_ratio = last_row_number(answer_of(answers, top_position_ratio), top_positions);
  r.taker_buy_sell_ratio = last_row_number(answer_of(answers, taker_ratio), taker_volume);
}

void read_histories(const std::array<Answer, market_request_count>& answers, BranchRecord& out) {
  auto& r = out.record;
  using enum adapters::BinanceFuturesStat;
  if (const auto rows = stat_rows(answer_of(answers, oi_history), open_interest); rows.size() >= 2) {
    const double first = rows.front().value;
    const double last = rows.back().value;
    if (usable_divisor(first)) {
      r.oi_change_pct_24h = 100 * (last - first) / first;
    }
  }
  std::vector<double> rates;
  if (const auto* funding = answer_of(answers, funding_history)) {
    for (const auto& row : adapters::rows_or_none(adapters::read_binance_funding(
             *funding, {.numbers = js_numbers_or_nan, .bad_row = adapters::BadRow::keep}))) {
      rates.push_back(row.rate * 100);
    }
  }
  if (rates.size() >= 2) {
    const double last = rates.back();
    const double mean = std::accumulate(rates.begin(), rates.end() - 1, 0.0) / static_cast<double>(rates.size() - 1);
    r.funding_avg_7d_pct = mean;
    if (std::fabs(last) >= flip_min_rate && std::fabs(mean) >= flip_min_rate) {
      if (last > 0 && mean < 0) {
        r.funding_flip = "to_positive";
      } else if (last < 0 && mean > 0) {
        r.funding_flip = "to_negative";
      }
    }
  }
  if (const auto rows = stat_rows(answer_of(answers, global_ratio_hourly), global_accounts); rows.size() >= 2) {
    std::vector<double> ratios;
    ratios.reserve(rows.size());
    for (const auto& row : rows) ratios.push_back(row.value);
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const double ratio : ratios) {
      if (!std::isnan(ratio)) {
        low = std::min(low, ratio);
        high = std::max(high, ratio);
      }
    }
    r.global_ratio_24h_min = low;
    r.global_ratio_24h_max = high;
    const double last = ratios.back();
    r.global_ratio_24h_last = last;
    if (!r.global_long_short_ratio) {
      r.global_long_short_ratio = last;
    }
    // A flat series has no extreme: its last value is as much its high as its low.
    if (low < high && low >= last) {
      r.ratio_extreme = "low";
    } else if (low < high && last >= high) {
      r.ratio_extreme = "high";
    }
  }
}

// Whether the venue answered, with a body or a refusal: a coin it does not list is refused, while a venue
// out of reach, rate-limiting or failing says nothing of the coin.
bool venue_answered(const Fetched& fetched) {
  return fetched || limits::failure_of(fetched.error()) == limits::GetFailure::refused;
}

}  // namespace

std::vector<std::string> market_urls(std::string_view symbol) {
  return adapters::binance_coin_read_urls(symbol);
}

BranchRecord read_market(const std::array<Answer, market_request_count>& answers) {
  BranchRecord out;
  read_tickers(answers, out);
  read_funding_and_interest(answers, out);
  read_ratios(answers, out);
  read_histories(answers, out);
  return out;
}

boost::asio::awaitable<BranchRecord> market_branch(CachedFetcher& fetcher, std::string symbol) {
  auto fetched = co_await fetch_all(fetcher, market_urls(symbol));
  const bool tickers_answered = venue_answered(fetched[spot_ticker]) && venue_answered(fetched[futures_ticker]);
  std::array<Answer, market_request_count> answers;
  std::ranges::transform(fetched, answers.begin(), [](Fetched& one) { return answer_only(std::move(one)); });
  auto out = read_market(answers);
  out.record.unlisted = tickers_answered && !out.record.price && !out.record.futures_volume_usd;
  co_return out;
}

}  // namespace kestrune::tools
