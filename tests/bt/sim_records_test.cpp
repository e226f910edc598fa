// The plan, order, settings and skipped-trade records as the page and the replay database give them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <boost/json/parse.hpp>

#include "bt/sim/no_trade_records.hpp"
#include "bt/sim/plan.hpp"
#include "bt/sim/sim_config.hpp"

namespace kestrune::bt::sim {
namespace {

using ::testing::HasSubstr;

// Feeds JSON text to the record readers and checks the record or the error that comes back, and
// for some records the text they write. Most records can be read from an object with named keys or
// from an array in field order, and the tables hold both forms. Plans, orders and settings go
// through this function and a parsed value; the skipped-trade results also have a reader that
// works on the text itself. Tables pair each text with a whole record or with part of an error
// message.
template <class Record>
std::expected<Record, std::string> read(std::string_view text) {
  // boost::json::parse throws on malformed text, so the tables hold well-formed JSON and every
  // refusal comes from the record's reader.
  return Record::from_value_ref(boost::json::parse(text));
}

// The record the text reads as, or a failure holding the expected error.
template <class Record>
void expect_read(std::string_view text, const std::expected<Record, std::string>& expected) {
  SCOPED_TRACE(text);
  const auto got = read<Record>(text);
  if (expected) {
    // Compares the two std::expected objects whole, so an unexpected error fails the check instead
    // of being dereferenced.
    EXPECT_EQ(got, expected);
  } else {
    // Leaves only this helper, so the caller's loop goes on with its next row.
    ASSERT_FALSE(got.has_value());
    // A substring is enough, which lets a row give just the telling start of a long message.
    EXPECT_THAT(got.error(), HasSubstr(expected.error()));
  }
}

const Plan minimal{.side = Side::long_side, .entry1 = {.pct = 100}, .sl = 95};

TEST(PlanReader, ReadsAndRefuses) {
  // Sets all nine fields to something other than their defaults, so a field that is skipped or
  // swapped in the array form breaks the comparison.
  Plan full{.side = Side::short_side,
            .entry1 = {.price = 100, .pct = 60},
            .entry2 = EntrySpec{.price = 102, .pct = 40},
            .sl = 105,
            .tps = {{.price = 95, .pct = 100}},
            .be_after_tp1 = true,
            .expire_minutes = 90,
            .tag = "breakout",
            .note = "n"};
  struct Case {
    const char* text;
    std::expected<Plan, std::string> expected;
  };
  // Object keys may come in any order and unknown ones are skipped. Null stands for a missing
  // value only where the field is optional, such as entry2; for tps or tag it is refused, although
  // both may be left out. Arrays are stricter: a plan needs exactly nine elements, and an entry
  // needs its price slot even when that is null.
  const Case cases[] = {
      {R"({"side":"long","entry1":{"price":null,"pct":100},"sl":95})", minimal},
      {R"({"sl":95,"entry1":{"pct":100},"side":"long","entry2":null,"expire_minutes":null,"odd":[1,{}]})", minimal},
      {R"({"side":"long","entry1":[null,100],"sl":95,"tps":[],"tag":"","note":""})", minimal},
      {R"({"side":"short","entry1":{"price":100,"pct":60},"entry2":{"price":102,"pct":40},"sl":105,
           "tps":[{"price":95,"pct":100}],"be_after_tp1":true,"expire_minutes":90,"tag":"breakout","note":"n"})",
       full},
      {R"(["short",[100,60],[102,40],105,[[95,100]],true,90,"breakout","n"])", full},
      {R"({"side":"long","entry1":{"pct":100},"sl":95,"tps":null})",
       std::unexpected("invalid type: null, expected a sequence")},
      {R"({"side":"long","entry1":{"pct":100},"sl":95,"tag":null})",
       std::unexpected("invalid type: null, expected a string")},
      {R"({"side":"long","entry1":{"pct":100},"sl":95,"expire_minutes":90.5})",
       std::unexpected("invalid type: floating point `90.5`, expected i64")},
      {R"({"entry1":{"pct":100}})", std::unexpected("missing field `side`")},
      {R"({"side":"long","sl":95})", std::unexpected("missing field `entry1`")},
      {R"({"side":"long","entry1":{"pct":100}})", std::unexpected("missing field `sl`")},
      {R"({"side":"long","entry1":{"price":100},"sl":95})", std::unexpected("missing field `pct`")},
      {R"({"side":"Long","entry1":{"pct":100},"sl":95})",
       std::unexpected("unknown variant `Long`, expected `long` or `short`")},
      {R"({"side":"long","entry1":[100],"sl":95})",
       std::unexpected("invalid length 1, expected struct EntrySpec with 2 elements")},
      {R"({"side":"long","entry1":{"pct":100},"sl":95,"tps":[[110]]})",
       std::unexpected("invalid length 1, expected struct TpSpec with 2 elements")},
      {R"(["long",[null,100],null,95,[],false,null,""])",
       std::unexpected("invalid length 8, expected struct Plan with 9 elements")},
      {R"(["long",[null,100],null,95,[],false,null,"","",0])",
       std::unexpected("invalid length 10, expected fewer elements in array")},
      {R"("long")", std::unexpected("invalid type: string \"long\", expected struct Plan")},
  };
  for (const auto& c : cases) {
    expect_read<Plan>(c.text, c.expected);
  }
}

// Whole numbers are written with a decimal, 100 as 100.0, and empty values are written out rather
// than left out.
TEST(PlanReader, WritesTheNineKeysInOrder) {
  EXPECT_EQ(minimal.to_json(),
            R"({"side":"long","entry1":{"price":null,"pct":100.0},"entry2":null,"sl":95.0,"tps":[],)"
            R"("be_after_tp1":false,"expire_minutes":null,"tag":"","note":""})");
  Plan both = minimal;
  // The two shares add up to 150 and still read back: the reader checks form, not whether a plan
  // makes sense.
  both.entry2 = EntrySpec{.price = 98, .pct = 50};
  both.expire_minutes = 30;
  EXPECT_EQ(read<Plan>(both.to_json()), both);
}

TEST(OrderReader, ReadsTheThreeVariants) {
  struct Case {
    const char* text;
    std::expected<Order, std::string> expected;
  };
  // The type may come after its value, as in the row that starts with frac, so the reader cannot
  // rely on seeing it first. A cancel ignores any other field, even a frac that is no number. In
  // the array form the type comes first and the length must fit it: two for a close or a stop
  // move.
  const Case cases[] = {
      {R"({"type":"cancel_pending"})", Order{.kind = Order::Kind::cancel_pending}},
      {R"({"type":"cancel_pending","frac":"skipped"})", Order{.kind = Order::Kind::cancel_pending}},
      {R"({"frac":0.5,"type":"close","x":1})", Order{.kind = Order::Kind::close, .value = 0.5}},
      {R"({"type":"move_sl","price":96})", Order{.kind = Order::Kind::move_sl, .value = 96}},
      {R"(["move_sl",96.5])", Order{.kind = Order::Kind::move_sl, .value = 96.5}},
      {R"(["cancel_pending"])", Order{.kind = Order::Kind::cancel_pending}},
      {R"({"type":"close"})", std::unexpected("missing field `frac`")},
      {R"({"frac":1})", std::unexpected("missing field `type`")},
      {R"({"type":"Close","frac":1})",
       std::unexpected("unknown variant `Close`, expected one of `close`, `move_sl`, `cancel_pending`")},
      {R"({"type":"move_sl","price":"96"})", std::unexpected("invalid type: string \"96\", expected")},
      {R"(["close"])", std::unexpected("invalid length 1")},
      {R"(["close",1,2])", std::unexpected("invalid length 3, expected fewer elements in array")},
      {R"([])", std::unexpected("invalid length 0")},
      {R"(7)", std::unexpected("invalid type: integer `7`")},
  };
  for (const auto& c : cases) {
    expect_read<Order>(c.text, c.expected);
  }
}

TEST(SimConfigReader, MissingFieldsTakeTheirDefaults) {
  // Spelled out rather than default-built, so a changed default shows up here.
  const SimConfig defaults{.maker_fee = 0.0002, .taker_fee = 0.0006, .slippage = 0.0002,
                           .slippage_shitcoins = 0.0008, .account = 10000, .risk_pct = 1, .sl_first = true};
  SimConfig risk_two = defaults;
  risk_two.risk_pct = 2;
  SimConfig short_array = defaults;
  short_array.maker_fee = 0.001;
  short_array.taker_fee = 0.002;
  EXPECT_EQ(read<SimConfig>("{}"), defaults);
  EXPECT_EQ(read<SimConfig>(R"({"risk_pct":2,"other":true})"), risk_two);
  // Unlike a plan, the settings accept a short array, and the missing tail takes its defaults. Too
  // long is still refused: there are seven fields, and the array of eight below fails.
  EXPECT_EQ(read<SimConfig>("[0.001,0.002]"), short_array);
  EXPECT_FALSE(read<SimConfig>(R"({"sl_first":1})").has_value());
  EXPECT_FALSE(read<SimConfig>("[0,0,0,0,0,0,true,1]").has_value());
}

TEST(SimConfigCheck, AccountAndRiskMustBePositive) {
  const double nan = std::nan("");
  // The last pair is positive in both parts, but 1e-300 times 1e-300 is too small for a double and
  // becomes 0, so the amount at risk vanishes. Looking at the two signs alone would let it
  // through, just as it would an infinite risk.
  const std::pair<double, double> refused[] = {{0, 1},          {10000, 0},       {-1, 1},
                                               {nan, 1},        {10000, INFINITY}, {1e-300, 1e-300}};
  for (const auto& [account, risk] : refused) {
    SCOPED_TRACE(account);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((SimConfig{.account = account, .risk_pct = risk}.check()),
              "Account size and risk per trade must be positive");
  }
  EXPECT_EQ(SimConfig{}.check(), std::nullopt);
}

// Names are matched by case, so 1H is refused where 1h is read. Bar lengths are in milliseconds:
// an hour is 60 * 60 * 1000 = 3600000, and a day is 24 of those.
TEST(TfReader, SixNamesAndTheirBars) {
  EXPECT_EQ(read_tf(boost::json::parse(R"("1h")")), Tf::h1);
  EXPECT_EQ(tf_bar_ms(Tf::h1), 3600000);
  EXPECT_EQ(tf_bar_ms(Tf::d1), 86400000);
  EXPECT_EQ(tf_name(Tf::m15), "15m");
  EXPECT_EQ(read_tf(boost::json::parse(R"("1H")")).error(),
            "unknown variant `1H`, expected one of `1m`, `5m`, `15m`, `1h`, `4h`, `1d`");
}

TEST(NoTradeResultReader, ReadsWhatItStores) {
  // The short trade leaves its three optional values unset, so the text must show them as null
  // while the long trade shows numbers.
  const NoTradeResult stored{
      .atr = 2.5,
      .long_trade = {.side = Side::long_side, .r = 1.9, .outcome = "all targets hit", .minutes_to_resolution = 42,
                     .mfe_r = 2.1, .mae_r = 0.3},
      .short_trade = {.side = Side::short_side, .r = -1.1, .outcome = "stop loss"},
      .best_r = 1.9,
      .missed = true};
  const auto text = stored.to_json();
  EXPECT_EQ(text,
            R"({"atr":2.5,"long":{"side":"long","r":1.9,"outcome":"all targets hit","minutes_to_resolution":42,)"
            R"("mfe_r":2.1,"mae_r":0.3},"short":{"side":"short","r":-1.1,"outcome":"stop loss",)"
            R"("minutes_to_resolution":null,"mfe_r":null,"mae_r":null},"best_r":1.9,"missed":true})");
  // The same text goes through both readers, which have to agree.
  EXPECT_EQ(NoTradeResult::read_json(text), stored);
  EXPECT_EQ(NoTradeResult::from_value_ref(boost::json::parse(text)), stored);
  // Left out, the optional values read as none too; arrays and a side named as a map's key.
  EXPECT_EQ(NoTradeResult::read_json(R"([2.5,["long",1.9,"all targets hit",42,2.1,0.3],)"
                                     R"({"side":{"short":null},"r":-1.1,"outcome":"stop loss"},1.9,true])"),
            stored);
}

// JSON has no NaN or infinity, so both are written as null. Reading null gives NaN for a required
// number but none for an optional one, so the infinite mfe_r does not survive the round trip.
TEST(NoTradeResultReader, NumbersThatWereNoNumbersComeBackAsNaN) {
  const double nan = std::nan("");
  const NoTradeResult stored{.atr = nan,
                             .long_trade = {.r = nan, .mfe_r = INFINITY},
                             .short_trade = {.side = Side::short_side, .r = 0.5},
                             .best_r = nan};
  const auto text = stored.to_json();
  EXPECT_THAT(text, HasSubstr(R"({"atr":null,"long":{"side":"long","r":null,)"));
  const auto back = NoTradeResult::read_json(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(std::isnan(back->atr) && std::isnan(back->long_trade.r) && std::isnan(back->best_r));
  EXPECT_EQ(back->long_trade.mfe_r, std::nullopt);
  // NaN never equals itself, so the records cannot be compared directly; writing the result again
  // and comparing the texts does it instead.
  EXPECT_EQ(back->to_json(), text);
}

TEST(NoTradeResultReader, Refusals) {
  const std::string basic = R"({"side":"long","r":1,"outcome":""})";
  // A repeated key can be noticed only while reading text, since a parsed object holds each key
  // once. Reading stops at the first error: the row whose long trade lacks its outcome reports
  // that, not the missing short. A trade given as an array needs all six elements, though an
  // object may leave the optional three out.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"atr":1,"atr":2})", "duplicate field `atr` at line 1 column"},
      {R"({"atr":1,"long":)" + basic + R"(,"short":)" + basic + R"(,"best_r":1})", "missing field `missed`"},
      {R"([1,)" + basic + "," + basic + ",1]", "invalid length 4, expected struct NoTradeResult with 5 elements"},
      {R"([1,["long",1,"",null,null],)" + basic + ",1,false]",
       "invalid length 5, expected struct BasicTrade with 6 elements"},
      {R"({"atr":1,"long":{"side":"LONG","r":1,"outcome":""}})", "unknown variant `LONG`, expected `long` or `short`"},
      {R"({"atr":1,"long":{"side":"long","r":1}})", "missing field `outcome`"},
      {R"({"atr":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"atr":1,"long":{"side":"long","r":1,"outcome":"","minutes_to_resolution":1.5}})", "expected i64"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const auto got = NoTradeResult::read_json(text);
    // Sits in the test body, so one text that is wrongly accepted ends the table here, unlike in
    // expect_read.
    ASSERT_FALSE(got.has_value());
    EXPECT_THAT(got.error(), HasSubstr(message));
  }
}

}  // namespace
}  // namespace kestrune::bt::sim
