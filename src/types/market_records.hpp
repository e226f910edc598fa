// Market records that cross subsystem borders, with their JSON forms. to_json writes text in field order;
// to_value builds a dynamic value, whose keys are written in ascending byte order. Non-finite floats are null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "types/venue.hpp"

namespace kestrune::types {

// Instrument metadata of one symbol on one venue and market.
struct SymbolMeta {
  std::string symbol;
  double tick_size = 0;
  double lot_size = 0;
  double contract_size = 0;  // base units per contract
  double min_notional = 0;
  std::uint32_t price_precision = 0;

  std::string to_json() const;
  // What to_json writes, for the page's typings of the reply.
  static constexpr std::string_view script_type =
      "{ symbol: string; tick_size: number; lot_size: number; contract_size: number; min_notional: number; "
      "price_precision: number; }";
  boost::json::value to_value() const;
};

// One chart candle of the live store; sv and stb are the spot markets' volume and taker-buy volume.
struct LiveCandle {
  std::int64_t t = 0;  // open time (ms)
  double o = 0;
  double h = 0;
  double l = 0;
  double c = 0;
  double v = 0;
  double tb = 0;
  double sv = 0;
  double stb = 0;

  boost::json::value to_value() const;
};

// Open interest of one symbol on one venue at one time.
struct OiPoint {
  std::int64_t ts = 0;
  VenueId exchange{};  // written as the venue's name
  std::string symbol;
  double usd = 0;
  double base = 0;

  boost::json::value to_value() const;
};

// Funding of one symbol on one venue at one time.
struct FundingPoint {
  std::int64_t ts = 0;
  VenueId exchange{};
  std::string symbol;
  double rate = 0;
  std::int64_t next_ts = 0;
  std::optional<double> predicted;  // null when absent or not finite
  double interval_h = 0;
  double mark = 0;
  double index = 0;

  boost::json::value to_value() const;
};

}  // namespace kestrune::types
