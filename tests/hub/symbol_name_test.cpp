/*
 * Runs a table of texts through the conversion to a hub symbol and through the plain check. The
 * limit lies between the 32 characters of "longest" and the 33 of "too_long".
 */
#include "hub/symbol_name.hpp"

#include <gtest/gtest.h>

namespace kestrune::hub {
namespace {

TEST(SymbolName, UpperCasedThenChecked) {
  struct Case {
    std::string_view name, text, expected;  // expected empty: "invalid symbol"
  };
  const Case cases[] = {
      {"lower_case", "btcusdt", "BTCUSDT"},
      {"digits", "1000pepeUSDT", "1000PEPEUSDT"},
      {"longest", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
      {"too_long", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", ""},
      {"empty", "", ""},
      {"dash", "BTC-USDT", ""},
      {"space", "BTC USDT", ""},
      {"non_ascii_letter", "b\u00fcsdt", ""},
      {"not_utf8", "BTC\xff", ""},
      // Unicode case mapping applies before the check: the long s upper-cases to S.
      {"long_s", "btcu\u017fdt", "BTCUSDT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto symbol = hub_symbol_from(c.text);
    EXPECT_EQ(symbol ? *symbol : symbol.error(), c.expected.empty() ? invalid_symbol_text : c.expected);
    // The plain check does no upper-casing: "btcusdt" converts but is not itself a hub symbol, and
    // only "longest" passes unchanged.
    EXPECT_EQ(is_hub_symbol(c.text), !c.expected.empty() && c.text == c.expected);
  }
}

}  // namespace
}  // namespace kestrune::hub
