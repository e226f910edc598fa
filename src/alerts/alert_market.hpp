// What the periodic alert pass reads of the live market, which the hub owns: a symbol's flow under its lock,
// the session boundary of the settings and the latest funding joined with open interest.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "aggregate/flow_state.hpp"

namespace kestrune::alerts {

// One venue's latest funding of a symbol with that venue's open interest in USD (0 when it has none).
struct FundingReading {
  double rate = 0;        // of one funding interval, as a fraction
  double interval_h = 0;  // the interval's length in hours
  double oi_usd = 0;
};

class AlertMarket {
public:
  virtual ~AlertMarket() = default;
  // Whether the hub watches the symbol (exact text).
  virtual bool holds(const std::string& symbol) const = 0;
  // Calls `read` with the symbol's flow under the symbol's lock; false, without calling, when not watched.
  virtual bool read_flow(const std::string& symbol,
                         const std::function<void(const aggregate::FlowState&)>& read) const = 0;
  virtual std::int64_t session_off_ms() const = 0;
  virtual std::vector<FundingReading> funding_with_oi(const std::string& symbol) const = 0;
};

}  // namespace kestrune::alerts
