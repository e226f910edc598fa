// The market record in its object, array and snapshot forms, read from text and from a parsed value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <boost/json/parse.hpp>

#include "bt/data.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

using ::testing::HasSubstr;

// When `want` holds an error, it is a piece of the message to look for, not the whole text. An
// empty piece is found in every message, so fails("") asks only that the read be refused.
struct ReadCase {
  std::string_view name;
  std::string_view text;
  std::expected<Data, std::string> want;
  bool text_only = false;  // a parsed value cannot hold the fault
};

std::string nulls(int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    out += i == 0 ? "null" : ",null";
  }
  return out + "]";
}

// One null for each of the 43 fields, and one element too many. The pair pins the upper limit of
// the array form, while "[]" and "[5]" show that a shorter array leaves the remaining fields
// absent.
const std::string nulls_43 = nulls(43);
const std::string nulls_44 = nulls(44);
const std::string default_object = types::write_json(Data{}.serialize());

std::expected<Data, std::string> fails(std::string text) { return std::unexpected(std::move(text)); }

TEST(DataReader, ReadsEachFormAndRefusesWrongKinds) {
  // Whole numbers widen into floating-point fields, so 8 reads as 8.0, but nothing narrows the
  // other way: 42.0 and 4e1 are refused for an integer field although their values are whole.
  // 9223372036854775808 is one above the largest signed 64-bit integer. Keys match by exact case,
  // so "Price" counts as unknown and its text value does no harm.
  const std::vector<ReadCase> cases{
      {"empty object", "{}", Data{}},
      {"empty array", "[]", Data{}},
      {"43 nulls", nulls_43, Data{}},
      {"the default's own text", default_object, Data{}},
      {"integer score", R"({"composite_score":42})", Data{.composite_score = 42}},
      {"score with a fraction", R"({"composite_score":42.0})", fails("invalid type: floating point")},
      {"score with an exponent", R"({"composite_score":4e1})", fails("invalid type: floating point")},
      {"score beyond 64 bits", R"({"composite_partial":9223372036854775808})", fails("invalid")},
      {"integer into a number", R"({"funding_interval_hours":8})", Data{.funding_interval_hours = 8.0}},
      {"price as text", R"({"price":"1"})", fails("invalid type: string \"1\"")},
      {"flag as a number", R"({"volume_spike_flag":1})", fails("invalid type: integer `1`")},
      {"flag", R"({"divergence_flag":true})", Data{.divergence_flag = true}},
      {"text as a number", R"({"funding_flip":1})", fails("invalid type: integer `1`")},
      {"texts", R"({"funding_flip":"to_negative","ratio_extreme":"low"})",
       Data{.funding_flip = "to_negative", .ratio_extreme = "low"}},
      {"price twice, first null", R"({"price":null,"price":2})", fails("duplicate field `price`"), true},
      {"unknown keys skipped whatever they hold", R"({"x":[1,{"a":2}],"price":3,"Price":"y","z":{}})",
       Data{.price = 3}},
      {"44 elements", nulls_44, fails("")},
      {"one element", "[5]", Data{.price = 5}},
      {"array by position", R"([1,null,3])", Data{.price = 1, .spot_volume_usd = 3}},
      {"null", "null", fails("struct Data")},
      {"true", "true", fails("struct Data")},
      {"number", "3", fails("struct Data")},
      {"string", R"("x")", fails("struct Data")},
      {"white space around", " {\"price\":1} \n", Data{.price = 1}},
      {"a byte after the record", R"({"price":1}x)", fails(""), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The ASSERT inside returns from the lambda alone, so after a failure the other reader and the
    // remaining cases still run.
    auto check = [&](const std::expected<Data, std::string>& got) {
      if (c.want) {
        EXPECT_EQ(got, c.want);
      } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_THAT(got.error(), HasSubstr(c.want.error()));
      }
    };
    check(Data::from_text(c.text));
    // Parsing first would lose these faults before the reader saw them: boost::json::parse throws
    // on the stray byte after the record, and it keeps just one of two members with the same key.
    if (!c.text_only) {
      check(Data::from_value(boost::json::parse(c.text)));
    }
  }
}

// Both readers refuse the 44th element but word it differently, which is why the shared table
// accepts any message for that case. Here each wording is pinned to its own reader.
TEST(DataReader, TooLongAnArrayNamesItsFormsFault) {
  const auto from_value = Data::from_value(boost::json::parse(nulls_44));
  ASSERT_FALSE(from_value);
  EXPECT_THAT(from_value.error(), HasSubstr("fewer elements in array"));
  const auto from_text = Data::from_text(nulls_44);
  ASSERT_FALSE(from_text);
  EXPECT_THAT(from_text.error(), HasSubstr("trailing characters"));
}

// Gives every field in data_fields a value. The counter moves on for every field, whatever its
// type, so no two numeric fields share a value and a mix-up between them shows in a comparison. A
// tenth field would get 10.5 as a double, or 10 as an integer after truncation; a text field holds
// its own key.
Data every_field_set() {
  Data data;
  double next = 1.5;
  for (const auto& field : data_fields) {
    std::visit(
        [&](auto pointer) {
          using T = typename std::remove_cvref_t<decltype(data.*pointer)>::value_type;
          // The types are compared exactly because bool, integer and double convert into each
          // other silently. The last branch takes whatever remains, so a member of a new type
          // needs a branch of its own unless it can be assigned from a string.
          if constexpr (std::is_same_v<T, double>) {
            data.*pointer = next;
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            data.*pointer = static_cast<std::int64_t>(next);
          } else if constexpr (std::is_same_v<T, bool>) {
            data.*pointer = true;
          } else {
            data.*pointer = std::string(field.key);
          }
        },
        field.member);
    next += 1;
  }
  return data;
}

TEST(DataWriter, WritesAll43KeysAndReadsBack) {
  const auto full = every_field_set();
  const auto object = full.serialize();
  ASSERT_TRUE(object.is_object());
  EXPECT_EQ(object.as_object().size(), 43U);
  EXPECT_EQ(Data::from_value(object), full);
  // Exact equality holds through the text because the doubles are small halves such as 1.5, which
  // binary floating point represents without rounding.
  EXPECT_EQ(Data::from_text(types::write_json(object)), full);

  const auto empty = Data{}.serialize().as_object();
  EXPECT_EQ(empty.size(), 43U);
  // An absent field is still written, as a null under its key, so the number of keys does not
  // depend on the content.
  for (const auto& member : empty) {
    EXPECT_TRUE(member.value().is_null()) << member.key();
  }
}

TEST(DataWriter, NumbersThatAreNotFiniteBecomeNullAndReadBackAbsent) {
  // JSON has no spelling for these values. The neighbouring `ath` shows that only the bad field is
  // lost, both in the object form and in the snapshot array.
  for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    const Data data{.price = bad, .ath = 2};
    const auto object = data.serialize();
    EXPECT_TRUE(object.as_object().at("price").is_null());
    EXPECT_EQ(Data::from_value(object), (Data{.ath = 2}));
    EXPECT_EQ(data_from_snapshot_array(snapshot_array(data)), (Data{.ath = 2}));
  }
}

TEST(DataSnapshot, KeepsTheMeasuredValuesOnly) {
  const auto full = every_field_set();
  const auto stored = snapshot_array(full);
  ASSERT_EQ(stored.size(), 31U);
  Data measured;
  // The expected record is built from data_fields itself: the snapshot holds its first 31 entries
  // in that order, so the other 12 must come back absent. Moving an entry across that boundary
  // changes what is stored.
  for (std::size_t index = 0; index < snapshot_field_count; ++index) {
    std::visit([&](auto pointer) { measured.*pointer = full.*pointer; }, data_fields[index].member);
  }
  const auto back = data_from_snapshot_array(stored);
  EXPECT_EQ(back, measured);
  EXPECT_FALSE(back->composite_score);
  EXPECT_EQ(back->funding_flip, full.funding_flip);
  EXPECT_EQ(back->ratio_extreme, full.ratio_extreme);
}

TEST(DataSnapshot, ReadsArraysOfAnyLength) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::expected<Data, std::string> want;
  };
  // Unlike the 43-field array form, a snapshot may be longer than its fields: the four extra
  // elements have mixed kinds to show that they are not checked. Position decides the kind, so in
  // the last case 1 to 17 pass as numbers and 18 is refused because the eighteenth place is the
  // text `funding_flip`.
  const std::vector<Case> cases{
      {"35 elements, the last four ignored",
       "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,\"to_positive\",19,20,\"high\",22,23,24,25,26,27,28,29,30,31,"
       "\"x\",true,{},[]]",
       Data{.price = 1, .price_change_pct_24h = 2, .spot_volume_usd = 3, .futures_volume_usd = 4,
            .funding_rate_8h = 5, .funding_rate_1h = 6, .index_price = 7, .basis_pct = 8,
            .open_interest_contracts = 9, .open_interest_usd = 10, .global_long_short_ratio = 11,
            .top_trader_account_ratio = 12, .top_trader_position_ratio = 13, .taker_buy_sell_ratio = 14,
            .oi_change_pct_24h = 15, .funding_avg_7d_pct = 16, .funding_interval_hours = 17,
            .funding_flip = "to_positive", .global_ratio_24h_min = 19, .global_ratio_24h_max = 20,
            .ratio_extreme = "high", .rsi_14 = 22, .realized_vol_24h_pct = 23, .weekly_volume_median_usd = 24,
            .market_cap = 25, .fdv = 26, .circulating_supply = 27, .total_supply = 28, .max_supply = 29,
            .ath = 30, .ath_change_pct = 31}},
      {"ten elements fill ten fields", "[1,2,3,4,5,6,7,8,9,10]",
       Data{.price = 1, .price_change_pct_24h = 2, .spot_volume_usd = 3, .futures_volume_usd = 4,
            .funding_rate_8h = 5, .funding_rate_1h = 6, .index_price = 7, .basis_pct = 8,
            .open_interest_contracts = 9, .open_interest_usd = 10}},
      {"null is absent", "[null,2]", Data{.price_change_pct_24h = 2}},
      {"a text where a number belongs", "[\"1\"]", fails("invalid type: string \"1\"")},
      {"a number where a text belongs", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]",
       fails("invalid type: integer `18`")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The parsed value is a temporary that lives until the end of this statement, long enough for
    // the reader to use its array. as_array throws for any other kind, so each text in the table
    // has to be an array.
    const auto got = data_from_snapshot_array(boost::json::parse(c.text).as_array());
    if (c.want) {
      EXPECT_EQ(got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_THAT(got.error(), HasSubstr(c.want.error()));
    }
  }
}

}  // namespace
}  // namespace kestrune::bt
