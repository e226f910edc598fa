#include "types/contract_prefix.hpp"

#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

TEST(ContractPrefix, Table) {
  const std::pair<std::string_view, CoinOfContract> cases[] = {
      {"1000PEPE", {"PEPE", 1000.0}},
      {"1000000MOG", {"MOG", 1000000.0}},
      {"1MBABYDOGE", {"BABYDOGE", 1000000.0}},
      {"10000SATS", {"SATS", 10000.0}},
      {"1000", {"1000", 1.0}},  // nothing follows the prefix
      {"1M", {"1M", 1.0}},
      {"10000", {"10000", 1.0}},
      {"1000000", {"1000000", 1.0}},
      {"10000000X", {"10000000X", 1.0}},  // a digit follows every prefix
      {"100000X", {"100000X", 1.0}},      // five zeros are no prefix
      {"100X", {"100X", 1.0}},
      {"1mTOKEN", {"1mTOKEN", 1.0}},
      {"1000_X", {"1000_X", 1.0}},
      {"1000\xc3\xa9", {"1000\xc3\xa9", 1.0}},
      {"1000\xc3\xa9X", {"1000\xc3\xa9X", 1.0}},
      {"", {"", 1.0}},
      {"BTC", {"BTC", 1.0}},
  };
  for (const auto& [base, want] : cases) {
    EXPECT_EQ(strip_multiplier_prefix(base), want) << base;
  }
  // A caller prices one coin from the contract.
  EXPECT_DOUBLE_EQ(0.012 / strip_multiplier_prefix("1000PEPE").multiplier, 0.000012);
}

}  // namespace
}  // namespace kestrune::types
