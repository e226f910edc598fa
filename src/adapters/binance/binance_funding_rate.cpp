/*
 * Builds the funding-history address and reads the answer's rows through a reusable assembly. For
 * every row, begin clears the gathered members, cell collects them by key, and then end gives a
 * checked row or an error, while kept gives a row from whatever was read.
 */
#include "adapters/binance/binance_funding_rate.hpp"

#include "adapters/rest_url.hpp"

namespace kestrune::adapters {

std::string binance_funding_rate_url(const BinanceFundingRateQuery& query) {
  RestUrl url(net::Endpoint::binance_futures_rest, "/fapi/v1/fundingRate");
  url.text("symbol", query.symbol);
  add_window(url, query.window);
  return std::move(url).str();
}

// Without this reset, a member missing from one row would keep the previous row's value. numbers_
// stays, being the rule for the whole answer.
void BinanceFundingAssembly::begin(RowShape shape) {
  object_ = shape == RowShape::object;
  time_ = {};
  rate_ = {};
  mark_ = {};
}

void BinanceFundingAssembly::cell(std::size_t, std::string_view key, const Cell& cell) {
  if (key == "fundingTime") {
    time_.take(integer_cell(cell));
  } else if (key == "fundingRate") {
    rate_.take(numbers_, cell);
  } else if (key == "markPrice") {
    mark_.take(numbers_, cell);
  }
}

// The time is checked before the rate, so a row lacking both reports "fundingTime". The mark price
// is never required and cannot fail the row.
RowRead<BinanceFunding> BinanceFundingAssembly::end() const {
  if (!object_) {
    return std::unexpected(RowError{.kind = RowError::Kind::not_a_row});
  }
  const auto time = time_.need("fundingTime");
  if (!time) {
    return std::unexpected(time.error());
  }
  const auto rate = rate_.settled(numbers_).need("fundingRate");
  if (!rate) {
    return std::unexpected(rate.error());
  }
  return BinanceFunding{.funding_time = *time, .rate = *rate, .mark_price = mark_.settled(numbers_).value};
}

// Does not look at object_ and reports no error: an unread time becomes 0 and the rate is what
// or_nan gives.
BinanceFunding BinanceFundingAssembly::kept() const {
  return BinanceFunding{.funding_time = time_.value.value_or(0),
                        .rate = rate_.or_nan(numbers_),
                        .mark_price = mark_.settled(numbers_).value};
}

RowsRead<BinanceFunding> read_binance_funding(const boost::json::value& answer, const RowRule& rule) {
  return read_rows(answer, BinanceFundingAssembly(rule.numbers), rule.bad_row);
}

}  // namespace kestrune::adapters
