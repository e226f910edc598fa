/*
 * Compares the exact JSON text of market records, which fixes key order, number form and the
 * handling of null. SymbolMeta has two ways out: to_json gives text with the fields in the
 * record's own order, while to_value builds a JSON value that write_json prints with sorted keys.
 * The other records are checked through to_value and write_json. A whole double keeps its
 * fraction, as in 100.0, while an integer such as a timestamp prints without one.
 */
#include "types/market_records.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::types {
namespace {

const SymbolMeta meta{.symbol = "BTCUSDT", .tick_size = 0.1, .lot_size = 0.001, .contract_size = 1.0,
                      .min_notional = 5.0, .price_precision = 1};

TEST(SymbolMetaWrite, TextKeepsFieldOrderValueSortsKeys) {
  EXPECT_EQ(meta.to_json(),
            R"({"symbol":"BTCUSDT","tick_size":0.1,"lot_size":0.001,"contract_size":1.0,"min_notional":5.0,)"
            R"("price_precision":1})");
  EXPECT_EQ(write_json(meta.to_value()),
            R"({"contract_size":1.0,"lot_size":0.001,"min_notional":5.0,"price_precision":1,"symbol":"BTCUSDT",)"
            R"("tick_size":0.1})");
}

TEST(SymbolMetaWrite, NonFiniteIsNullInBothWriters) {
  auto odd = meta;
  odd.tick_size = std::nan("");
  odd.min_notional = std::numeric_limits<double>::infinity();
  // JSON has no NaN or infinity, so both become null, and the key stays in its place.
  EXPECT_EQ(odd.to_json(),
            R"({"symbol":"BTCUSDT","tick_size":null,"lot_size":0.001,"contract_size":1.0,"min_notional":null,)"
            R"("price_precision":1})");
  EXPECT_EQ(write_json(odd.to_value()),
            R"({"contract_size":1.0,"lot_size":0.001,"min_notional":null,"price_precision":1,"symbol":"BTCUSDT",)"
            R"("tick_size":null})");
}

TEST(LiveCandleWrite, NanVolumeIsNullOthersUnchanged) {
  const LiveCandle candle{.t = 1700000000000, .o = 100, .h = 101.5, .l = 99.25, .c = 100.75, .v = std::nan(""),
                          .tb = 3, .sv = 0, .stb = 0.5};
  EXPECT_EQ(write_json(candle.to_value()),
            R"({"c":100.75,"h":101.5,"l":99.25,"o":100.0,"stb":0.5,"sv":0.0,"t":1700000000000,"tb":3.0,"v":null})");
}

TEST(PointWrite, ExchangeIsTheVenueName) {
  const OiPoint oi{.ts = 5, .exchange = VenueId::okx, .symbol = "ETHUSDT", .usd = 1.5e9, .base = 420000.25};
  EXPECT_EQ(write_json(oi.to_value()),
            R"({"base":420000.25,"exchange":"okx","symbol":"ETHUSDT","ts":5,"usd":1500000000.0})");
}

TEST(PointWrite, FundingPredictedNullWhenAbsentOrNotFinite) {
  FundingPoint funding{.ts = 1, .exchange = VenueId::kucoin, .symbol = "XBTUSDTM", .rate = 0.0001,
                       .next_ts = 28800000, .predicted = std::nullopt, .interval_h = 8, .mark = 1e5,
                       .index = 99999.5};
  // The expected text is cut around the value of predicted, so the three cases below differ in
  // that part alone and an absent prediction must print exactly like a NaN one.
  const std::string prefix = R"({"exchange":"kucoin","index":99999.5,"interval_h":8.0,"mark":100000.0,)"
                             R"("next_ts":28800000,"predicted":)";
  const std::string suffix = R"(,"rate":0.0001,"symbol":"XBTUSDTM","ts":1})";
  EXPECT_EQ(write_json(funding.to_value()), prefix + "null" + suffix);
  // The optional holds a value here, so testing it for presence is not enough to decide on null.
  funding.predicted = std::nan("");
  EXPECT_EQ(write_json(funding.to_value()), prefix + "null" + suffix);
  funding.predicted = -0.00025;
  EXPECT_EQ(write_json(funding.to_value()), prefix + "-0.00025" + suffix);
}

}  // namespace
}  // namespace kestrune::types
