// Branch A of a coin analysis: the tickers, premium index, open interest, positioning ratios and the
// funding and ratio histories of the symbol, read in a fixed order whatever order they arrive in.
#include "tools/analysis_branches.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "adapters/binance/binance_tool_urls.hpp"
#include "tools/answer_reads.hpp"
#include "tools/fetch_all.hpp"

namespace kestrune::tools {
namespace {

using boost::json::value;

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

const value* object_with(const value* answer, std::string_view key) {
  return answer != nullptr && present_member(*answer, key) != nullptr ? answer : nullptr;
}

// JavaScript's `x || 0`: absent, null, an empty text, zero and false give 0.
double number_or_zero(const value& object, std::string_view key) {
  const auto* member = present_member(object, key);
  if (member == nullptr || (member->is_string() && member->get_string().empty()) ||
      (member->is_bool() && !member->get_bool())) {
    return 0;
  }
  const double number = value_as_f64(*member);
  return number == 0 ? 0 : number;
}

void read_tickers(const std::array<Answer, market_request_count>& answers, BranchRecord& out) {
  auto& r = out.record;
  if (const auto* spot = object_with(answer_of(answers, spot_ticker), "lastPrice")) {
    r.price = number_at(*spot, "lastPrice");
    r.price_change_pct_24h = number_at(*spot, "priceChangePercent");
    r.spot_volume_usd = number_at(*spot, "quoteVolume");
  } else {
    out.warnings.emplace_back("Spot ticker unavailable");
  }
  if (const auto* futures = object_with(answer_of(answers, futures_ticker), "quoteVolume")) {
    r.futures_volume_usd = number_at(*futures, "quoteVolume");
    if (!r.price) {
      r.price = number_at(*futures, "lastPrice");
      r.price_change_pct_24h = number_or_zero(*futures, "priceChangePercent");
    }
  } else {
    out.warnings.emplace_back("Futures ticker unavailable (may not have derivatives)");
  }
}

void read_funding_and_interest(const std::array<Answer, market_request_count>& answers, BranchRecord& out) {
  auto& r = out.record;
  std::optional<double> mark;
  if (const auto* premium = object_with(answer_of(answers, premium_index), "markPrice")) {
    mark = number_at(*premium, "markPrice");
    r.funding_rate_8h = number_at(*premium, "lastFundingRate") * 100;
    r.funding_rate_1h = *r.funding_rate_8h / hours_per_funding;
    if (present_member(*premium, "indexPrice") != nullptr) {
      r.index_price = number_at(*premium, "indexPrice");
      if (usable_divisor(*r.index_price)) {
        r.basis_pct = 100 * (*mark - *r.index_price) / *r.index_price;
      }
    }
  } else {
    out.warnings.emplace_back("Funding rate unavailable");
  }
  if (const auto* interest = object_with(answer_of(answers, open_interest), "openInterest")) {
    r.open_interest_contracts = number_at(*interest, "openInterest");
    const auto price = mark && usable_divisor(*mark) ? mark : r.price;
    if (price && usable_divisor(*price)) {
      r.open_interest_usd = *r.open_interest_contracts * *price;
    }
  } else {
    out.warnings.emplace_back("Open interest unavailable");
  }
}

// The key's number in the last dated row of a futures-data answer; none without such a row.
std::optional<double> last_row_number(const value* answer, std::string_view key) {
  const auto rows = futures_data_rows(answer);
  if (rows.empty()) {
    return std::nullopt;
  }
  return number_at(*rows.back(), key);
}

template <typename Rows, typename Row>
std::vector<double> row_numbers(const Rows& rows, std::string_view key, Row row_of) {
  std::vector<double> numbers;
  numbers.reserve(rows.size());
  for (const auto& row : rows) {
    numbers.push_back(number_at(row_of(row), key));
  }
  return numbers;
}

void read_ratios(const std::array<Answer, market_request_count>& answers, BranchRecord& out) {
  auto& r = out.record;
  r.global_long_short_ratio = last_row_number(answer_of(answers, global_ratio), "longShortRatio");
  if (!r.global_long_short_ratio) {
    out.warnings.emplace_back("Global long/short ratio unavailable");
  }
  r.top_trader_account_ratio = last_row_number(answer_of(answers, top_account_ratio), "longShortRatio");
  r.top_trader_position_ratio = last_row_number(answer_of(answers, top_position_ratio), "longShortRatio");
  r.taker_buy_sell_ratio = last_row_number(answer_of(answers, taker_ratio), "buySellRatio");
}

void read_histories(const std::array<Answer, market_request_count>& answers, BranchRecord& out) {
  auto& r = out.record;
  if (const auto rows = futures_data_rows(answer_of(answers, oi_history)); rows.size() >= 2) {
    const double first = number_at(*rows.front(), "sumOpenInterestValue");
    const double last = number_at(*rows.back(), "sumOpenInterestValue");
    if (usable_divisor(first)) {
      r.oi_change_pct_24h = 100 * (last - first) / first;
    }
  }
  if (const auto* rows = rows_of(answer_of(answers, funding_history), 2)) {
    auto rates = row_numbers(*rows, "fundingRate", [](const value& row) -> const value& { return row; });
    std::ranges::for_each(rates, [](double& rate) { rate *= 100; });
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
  if (const auto rows = futures_data_rows(answer_of(answers, global_ratio_hourly)); rows.size() >= 2) {
    const auto ratios = row_numbers(rows, "longShortRatio", [](const value* row) -> const value& { return *row; });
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
    if (!r.global_long_short_ratio) {
      r.global_long_short_ratio = last;
    }
    // Low wins a flat series: the crowd sitting at its 24-hour low is the squeeze ingredient.
    if (low >= last) {
      r.ratio_extreme = "low";
    } else if (last >= high) {
      r.ratio_extreme = "high";
    }
  }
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
  std::array<Answer, market_request_count> answers;
  std::ranges::move(fetched, answers.begin());
  co_return read_market(answers);
}

}  // namespace kestrune::tools
