// What a skipped trade would have given: a basic long and a basic short from the decision price, each as its
// net R, close reason and excursions. Stored with the session as compact JSON, keys in field order, every key
// present; a number that is not finite is written null and a null atr, r or best_r reads back as NaN.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "bt/sim/plan.hpp"
#include "readers/json_cursor.hpp"

namespace kestrune::bt::sim {

struct BasicTrade {
  Side side = Side::long_side;
  double r = 0;         // net result in R
  std::string outcome;  // the close reason, empty when it has none
  std::optional<std::int64_t> minutes_to_resolution;
  std::optional<double> mfe_r;
  std::optional<double> mae_r;

  bool operator==(const BasicTrade&) const = default;
};

struct NoTradeResult {
  double atr = 0;
  BasicTrade long_trade;   // "long"
  BasicTrade short_trade;  // "short"
  double best_r = 0;       // the long's r when the short's is no number
  bool missed = false;     // either ended "all targets hit"

  static std::expected<NoTradeResult, std::string> from_value_ref(const boost::json::value& value);
  // Stored text, which can also hold a key twice or a number beyond 64 bits; failures name their position.
  static std::expected<NoTradeResult, std::string> read_json(std::string_view text);
  std::string to_json() const;

  bool operator==(const NoTradeResult&) const = default;
};

std::optional<std::string> read_basic_trade(readers::JsonCursor& in, BasicTrade& out);

}  // namespace kestrune::bt::sim
