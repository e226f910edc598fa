// The rows of CoinGecko's "/coins/markets" answer, typed. A row needs its "id" and "symbol" as texts; the other
// members are read when they are finite numbers (or a text, for "name") and are absent otherwise, as CoinGecko
// writes null for what it does not know.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::services::coingecko {

struct MarketRow {
  std::string id;
  std::string symbol;  // as CoinGecko writes it, lower case
  std::string name;
  std::optional<double> current_price;
  std::optional<double> market_cap;
  std::optional<double> total_volume;
  std::optional<double> circulating_supply;
  std::optional<double> total_supply;
  std::optional<double> max_supply;
  bool operator==(const MarketRow&) const = default;
};

// What a caller does with a row it cannot read: go on without it, or give up the whole answer.
enum class UnreadRow { leave_out, fail };

// One element of the answer; the error names the member that is missing or of another type.
std::expected<MarketRow, std::string> read_market_row(const boost::json::value& element);

// The rows of an answer, in order; an answer that is no list is an error, an empty list is no rows.
std::expected<std::vector<MarketRow>, std::string> read_market_rows(const boost::json::value& answer,
                                                                    UnreadRow unread);

}  // namespace kestrune::services::coingecko
