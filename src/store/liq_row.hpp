// One stored liquidation as the liquidations command reads it.
#pragma once

#include <cstdint>

namespace kestrune::store {

struct LiqRow {
  std::int64_t ts = 0;
  double px = 0;
  double qty = 0;
  bool side = false;  // true for a stored side other than 0 (the writer stores 1 for a "SELL" order)
  double usd = 0;     // px × qty as written

  bool operator==(const LiqRow&) const = default;
};

}  // namespace kestrune::store
