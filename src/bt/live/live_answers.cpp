/*
 * Condenses a set of optional JSON answers from the exchange and CoinGecko into one Data record.
 * Absent or misshapen answers leave fields empty instead of raising an error, so a partial set
 * still gives a usable result. The readers share the record and depend on their order: earlier
 * ones set the price, the mark price and the funding factors, and later ones use these or fill
 * only what is still empty. Numbers pass through json_number, which takes JSON numbers and numeric
 * strings alike.
 */
#include "bt/live/live_answers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "bt/metrics/stress.hpp"
#include "tools/analysis_branches.hpp"

namespace kestrune::bt {
namespace {

using Answer = std::optional<boost::json::value>;

// The pointer refers into the answer itself, so it is valid only as long as the answers live.
const boost::json::object* object_of(const Answer& answer) {
  return answer ? answer->if_object() : nullptr;
}

const boost::json::array* array_of(const Answer& answer) {
  return answer ? answer->if_array() : nullptr;
}

// The member when present and not null.
const boost::json::value* given(const boost::json::object* object, std::string_view key) {
  // A null object is accepted, so object_of's result can be passed unchecked. A non-null return
  // also proves that the object exists, which the readers rely on before they dereference it.
  const auto* value = object != nullptr ? object->if_contains(key) : nullptr;
  return value != nullptr && !value->is_null() ? value : nullptr;
}

std::optional<double> number_at(const boost::json::value& row, std::string_view key) {
  const auto* object = row.if_object();
  return json_number(object != nullptr ? object->if_contains(key) : nullptr);
}

// Each settlement's factor to an 8-hour rate; none unless every row has an integer fundingTime and there are
// two or more.
std::optional<std::vector<double>> funding_factors(const Answer& funding_rates, Data& out) {
  const auto* rows = array_of(funding_rates);
  if (rows == nullptr) {
    return std::nullopt;
  }
  std::vector<std::int64_t> times;
  for (const auto& row : *rows) {
    const auto* time = row.is_object() ? row.get_object().if_contains("fundingTime") : nullptr;
    if (time == nullptr || !time->is_int64()) {
      return std::nullopt;
    }
    times.push_back(time->get_int64());
  }
  auto intervals = funding_intervals(times);
  if (!intervals) {
    return std::nullopt;
  }
  // Set beside the returned factors, and only when the intervals could be worked out.
  out.funding_interval_hours = intervals->current_hours;
  return std::move(intervals->factors);
}

void read_tickers(const LiveAnswers& in, Data& out) {
  // The spot ticker counts only with a lastPrice. If that is present but unreadable, the price
  // stays empty and the futures ticker below supplies both price and change.
  if (const auto* spot = object_of(in.spot_ticker); given(spot, "lastPrice") != nullptr) {
    out.price = json_number(given(spot, "lastPrice"));
    out.price_change_pct_24h = json_number(spot->if_contains("priceChangePercent"));
    out.spot_volume_usd = json_number(spot->if_contains("quoteVolume"));
  }
  const auto* futures = object_of(in.futures_ticker);
  if (given(futures, "quoteVolume") == nullptr) {
    return;
  }
  out.futures_volume_usd = json_number(given(futures, "quoteVolume"));
  // Price and daily change are taken from the same market, so a spot price keeps the spot change.
  if (out.price) {
    return;
  }
  out.price = json_number(futures->if_contains("lastPrice"));
  // Binance leaves the change out of a fresh listing's ticker: no change reads as none happened.
  const auto* change = given(futures, "priceChangePercent");
  // Null, false, 0 and an empty string all read as no change. Other text goes to json_number, so
  // "0.00" gives 0 and an unreadable word gives none.
  const bool none = change == nullptr || (change->is_bool() && !change->get_bool()) ||
                    (change->is_number() && change->to_number<double>() == 0) ||
                    (change->is_string() && change->get_string().empty());
  out.price_change_pct_24h = none ? std::optional(0.0) : json_number(change);
}

// The mark price, when the premium index counts.
std::optional<double> read_premium(const LiveAnswers& in, double factor, Data& out) {
  const auto* premium = object_of(in.premium_index);
  if (given(premium, "markPrice") == nullptr) {
    return std::nullopt;
  }
  const auto mark = json_number(given(premium, "markPrice"));
  if (const auto rate = json_number(premium->if_contains("lastFundingRate"))) {
    // The rate arrives as a fraction per settlement and becomes a percentage per 8 hours. At a
    // 4-hour interval the factor is 2, so 0.0001 gives 0.02 per 8 hours and 0.0025 per hour.
    out.funding_rate_8h = *rate * 100 * factor;
    out.funding_rate_1h = *out.funding_rate_8h * 0.125;
  }
  if (const auto* index = given(premium, "indexPrice")) {
    out.index_price = json_number(index);
  }
  // Distance of the mark from the index in percent of the index: a mark of 100.5 over an index of
  // 100 gives 0.5. A zero index would divide by zero and is skipped.
  if (out.index_price && *out.index_price != 0 && mark) {
    out.basis_pct = (*mark - *out.index_price) / *out.index_price * 100;
  }
  return mark;
}

void read_open_interest(const LiveAnswers& in, std::optional<double> mark, Data& out) {
  const auto* contracts = given(object_of(in.open_interest), "openInterest");
  if (contracts == nullptr) {
    return;
  }
  out.open_interest_contracts = json_number(contracts);
  // The mark price values the contracts, with the ticker price as substitute when the mark is
  // missing or zero: 1200 contracts at 50 make 60000. CoinGecko's price is read later and plays no
  // part here.
  const auto multiplier = mark && *mark != 0 ? mark : out.price;
  if (multiplier && *multiplier != 0 && out.open_interest_contracts) {
    out.open_interest_usd = *out.open_interest_contracts * *multiplier;
  }
}

std::optional<double> latest(const Answer& rows, std::string_view key) {
  const auto* array = array_of(rows);
  // The last row is taken as the newest. If it does not read, the result is none rather than an
  // older row's number.
  return array != nullptr && !array->empty() ? number_at(array->back(), key) : std::nullopt;
}

// Every row's number, or none when one does not read.
std::optional<std::vector<double>> all_numbers(const boost::json::array& rows, std::string_view key) {
  std::vector<double> out;
  for (const auto& row : rows) {
    const auto value = number_at(row, key);
    if (!value) {
      return std::nullopt;
    }
    out.push_back(*value);
  }
  return out;
}

void read_oi_change(const Answer& history, Data& out) {
  const auto* rows = array_of(history);
  if (rows == nullptr || rows->size() < 2) {
    return;
  }
  const auto first = number_at(rows->front(), "sumOpenInterestValue");
  const auto last = number_at(rows->back(), "sumOpenInterestValue");
  // Only the two ends count, so an unreadable row between them does no harm. From 200 to 230 the
  // change is 15.
  if (first && *first != 0 && last) {
    out.oi_change_pct_24h = (*last - *first) / *first * 100;
  }
}

void read_funding_history(const Answer& funding_rates, const std::optional<std::vector<double>>& factors,
                          Data& out) {
  const auto* rows = array_of(funding_rates);
  if (rows == nullptr || rows->size() < 2) {
    return;
  }
  auto rates = all_numbers(*rows, "fundingRate");
  if (!rates) {
    return;
  }
  // Both lists come from the same answer and all_numbers skips no row, so a factor and a rate at
  // one index belong together. Without factors the rates are only turned into percentages and keep
  // their own settlement interval.
  for (std::size_t index = 0; index < rates->size(); ++index) {
    (*rates)[index] *= 100 * (factors ? (*factors)[index] : 1.0);
  }
  const double newest = rates->back();
  double sum = 0;
  // The newest rate is left out so that it can be compared with the ones before it. Rates of
  // -0.02, -0.04 and 0.03 average -0.03, and the newest then counts as "to_positive".
  for (std::size_t index = 0; index + 1 < rates->size(); ++index) {
    sum += (*rates)[index];
  }
  const double average = sum / static_cast<double>(rates->size() - 1);
  out.funding_avg_7d_pct = average;
  // Both sides must reach 0.01 percent, so small swings around zero are not reported as a flip.
  if (std::abs(newest) >= 0.01 && std::abs(average) >= 0.01) {
    if (newest > 0 && average < 0) {
      out.funding_flip = "to_positive";
    } else if (newest < 0 && average > 0) {
      out.funding_flip = "to_negative";
    }
  }
}

void read_hourly_ratio(const Answer& global_1h, Data& out) {
  const auto* rows = array_of(global_1h);
  if (rows == nullptr || rows->size() < 2) {
    return;
  }
  const auto ratios = all_numbers(*rows, "longShortRatio");
  if (!ratios) {
    return;
  }
  // minmax needs a non-empty range, which the check for two rows above guarantees.
  const auto [low, high] = std::ranges::minmax(*ratios);
  const double newest = ratios->back();
  out.global_ratio_24h_min = low;
  out.global_ratio_24h_max = high;
  // Fills in only when the 5-minute ratio gave nothing, so that one has to be read first.
  if (!out.global_long_short_ratio) {
    out.global_long_short_ratio = newest;
  }
  // The newest ratio is part of the range, so it can equal an end but not pass it: 1.2, 1.5, 1.1
  // gives "low". When all ratios are equal, "low" wins because it is tested first.
  if (newest <= low) {
    out.ratio_extreme = "low";
  } else if (newest >= high) {
    out.ratio_extreme = "high";
  }
}

// Element `at` of every row that is an array long enough and reads; `all` asks that none be skipped.
std::optional<std::vector<double>> kline_column(std::span<const boost::json::value> rows, std::size_t at, bool all) {
  std::vector<double> out;
  for (const auto& row : rows) {
    const auto* cells = row.if_array();
    const auto value = cells != nullptr && cells->size() > at ? json_number(&(*cells)[at]) : std::nullopt;
    if (value) {
      out.push_back(*value);
    } else if (all) {
      return std::nullopt;
    }
  }
  return out;
}

void read_hourly_klines(const Answer& klines, Data& out) {
  const auto* rows = array_of(klines);
  // Fewer than 16 rows leave both figures empty.
  if (rows == nullptr || rows->size() <= 15) {
    return;
  }
  // Element 4 of a Binance kline is the close. One unreadable close drops both figures, since a
  // skipped hour would join two closes that are not neighbours.
  if (const auto closes = kline_column(std::span(rows->data(), rows->size()), 4, true)) {
    out.rsi_14 = tools::compute_rsi_14(*closes);
    out.realized_vol_24h_pct = tools::compute_realized_vol(*closes);
  }
}

void read_coingecko(const Answer& market, Data& out) {
  const auto* row = object_of(market);
  if (row == nullptr) {
    return;
  }
  const auto number = [&](std::string_view key) { return json_number(row->if_contains(key)); };
  out.market_cap = number("market_cap");
  // CoinGecko's price and change are each used only where the tickers left a hole, so the two may
  // come from different sources.
  if (!out.price) {
    out.price = number("current_price");
  }
  if (!out.price_change_pct_24h) {
    out.price_change_pct_24h = number("price_change_percentage_24h");
  }
  out.fdv = number("fully_diluted_valuation");
  out.circulating_supply = number("circulating_supply");
  out.total_supply = number("total_supply");
  out.max_supply = number("max_supply");
  out.ath = number("ath");
  out.ath_change_pct = number("ath_change_percentage");
}

// The finished days' quote volumes, oldest first: the last row is today's.
std::vector<double> finished_day_volumes(const Answer& klines) {
  const auto* rows = array_of(klines);
  if (rows == nullptr || rows->size() < 2) {
    return {};
  }
  // The dereference holds because kline_column returns none only when `all` is true. Element 7 is
  // the quote volume; a row that does not read is skipped and moves the later days up one place.
  return *kline_column(std::span(rows->data(), rows->size() - 1), 7, false);
}

void read_weekly_median(const LiveAnswers& in, Data& out) {
  const auto spot = finished_day_volumes(in.spot_klines_1d);
  const auto futures = finished_day_volumes(in.futures_klines_1d);
  // Sized to the longer list, with the shorter one counting as 0 past its end: spot 10, 20, 30 and
  // futures 5 combine to 15, 20, 30, with a median of 20.
  std::vector<double> combined(std::max(spot.size(), futures.size()), 0.0);
  for (std::size_t index = 0; index < combined.size(); ++index) {  // by position, not by date
    combined[index] = (index < spot.size() ? spot[index] : 0.0) + (index < futures.size() ? futures[index] : 0.0);
  }
  if (combined.empty()) {
    return;
  }
  std::ranges::sort(combined);
  const auto middle = combined.size() / 2;
  // An even count takes the mean of the two middle values: 10, 20, 40, 50 gives 30.
  out.weekly_volume_median_usd =
      combined.size() % 2 == 1 ? combined[middle] : (combined[middle - 1] + combined[middle]) * 0.5;
}

}  // namespace

std::optional<double> json_number(const boost::json::value* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->is_number()) {
    return value->to_number<double>();
  }
  if (!value->is_string()) {
    return std::nullopt;
  }
  std::string_view text = value->get_string();
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && space(text.back())) {
    text.remove_suffix(1);
  }
  // std::from_chars rejects a leading plus sign, so it is removed first and "+1.5" reads as 1.5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  double out = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text has to be used up: "12abc" stops after 12 and yields none, as do empty text, a
  // number out of range and NaN.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || std::isnan(out)) {
    return std::nullopt;
  }
  return out;
}

Data live_data_from_answers(const LiveAnswers& answers) {
  Data out;
  const auto factors = funding_factors(answers.funding_rates, out);
  read_tickers(answers, out);
  // The last factor belongs to the newest settlement; with none known, the rate is taken as
  // already covering 8 hours.
  const auto mark = read_premium(answers, factors ? factors->back() : 1.0, out);
  read_open_interest(answers, mark, out);
  out.global_long_short_ratio = latest(answers.global_ratio_5m, "longShortRatio");
  out.top_trader_account_ratio = latest(answers.top_account_ratio_5m, "longShortRatio");
  out.top_trader_position_ratio = latest(answers.top_position_ratio_5m, "longShortRatio");
  out.taker_buy_sell_ratio = latest(answers.taker_ratio_5m, "buySellRatio");
  read_oi_change(answers.oi_history_1h, out);
  read_funding_history(answers.funding_rates, factors, out);
  read_hourly_ratio(answers.global_ratio_1h, out);
  read_hourly_klines(answers.klines_1h, out);
  read_coingecko(answers.coingecko_market, out);
  read_weekly_median(answers, out);
  return out;
}

}  // namespace kestrune::bt
