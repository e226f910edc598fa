// The fakes' liquidation stream as the program reads it: every scripted order is a liquidation of its
// symbol stamped with the time of sending, the long at the chart's default minimum is exactly 20000 USD, and
// the small one is not recorded.
#include "e2e/fake_exchanges/fake_liquidations.hpp"

#include <gtest/gtest.h>

#include "hub/liquidation_stream.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::int64_t sent_ms = 1'765'000'000'000;

TEST(FakeLiquidations, TheScriptReadsAsLiquidationsWithTheirUsdValues) {
  struct Want {
    std::string_view symbol;
    int side;
    double usd;  // 0: not recorded
  };
  const Want wants[scripted_liquidations] = {{"BTCUSDT", 1, 20000},  {"BTCUSDT", 1, 30025}, {"BTCUSDT", 0, 23980},
                                             {"BTCUSDT", 1, 600200}, {"BTCUSDT", 0, 0},     {"ETHUSDT", 1, 30000},
                                             {"BTCUSDT", 0, 5999}};
  for (std::size_t index = 0; index < scripted_liquidations; ++index) {
    SCOPED_TRACE(index);
    const auto& want = wants[index];
    const auto read = hub::read_liquidation(liquidation_event_text(index, sent_ms), 0);
    ASSERT_EQ(read.has_value(), want.usd > 0);
    if (!read) {
      continue;
    }
    EXPECT_EQ(read->symbol, want.symbol);
    EXPECT_EQ(read->side, want.side);
    EXPECT_EQ(read->ts, sent_ms);
    EXPECT_NEAR(read->px * read->qty, want.usd, 1e-6);
  }
  const auto exact = hub::read_liquidation(liquidation_event_text(0, sent_ms), 0);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->px * exact->qty, 20000.0);
  // the script starts again after its last order
  EXPECT_EQ(liquidation_event_text(scripted_liquidations, sent_ms), liquidation_event_text(0, sent_ms));
}

}  // namespace
}  // namespace kestrune::e2e
