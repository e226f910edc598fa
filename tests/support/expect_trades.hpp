// Comparing trades whose sizes went through a contract size: those are equal to rounding, the rest exactly.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "types/trade.hpp"

namespace kestrune::testing {

inline void expect_trades(const std::vector<types::Trade>& got, const std::vector<types::Trade>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t index = 0; index < want.size(); ++index) {
    SCOPED_TRACE(index);
    auto trade = got[index];
    EXPECT_DOUBLE_EQ(trade.sz, want[index].sz);
    trade.sz = want[index].sz;
    EXPECT_EQ(trade, want[index]);
  }
}

}  // namespace kestrune::testing
