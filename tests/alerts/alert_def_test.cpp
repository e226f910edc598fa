/*
 * Pins the JSON form of an alert definition in both directions. A definition is read from a parsed
 * value or straight from text with the same outcome, and what is written must read back as an
 * equal record; lists of definitions have their own reader and writer. Many error messages are
 * compared word for word, so a change of wording in the readers shows up here. The tests share
 * only constants and one small helper.
 */
#include "alerts/alert_def.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace kestrune::alerts {
namespace {

// Holds just the fields that must be present. One test cuts off the last character to append a
// field, so the text must end with the closing brace.
constexpr std::string_view six_fields =
    R"({"id":"a1","symbol":"BTCUSDT","kind":"price_above","enabled":true,"once":false,"cooldown_s":60})";

// Every case is read both as a parsed value (the command's argument) and as text (the stored list), with the
// same outcome; text errors carry a position after the message.
struct ReadCase {
  std::string_view name;
  std::string_view json;
  std::string_view error;  // empty: reads
};

// An array gives the fields by position, in the order in which they are written out. The first six
// must be there, so six elements read and five do not. A cooldown must be written as an integer:
// 60.0 and 6e1 are refused although both are whole, and both are reported as 60.0.
const ReadCase read_cases[] = {
    {"six_required_fields", six_fields, ""},
    {"missing_once",
     R"({"id":"a","symbol":"S","kind":"k","enabled":true,"cooldown_s":1})", "missing field `once`"},
    // The first missing one in field order is named.
    {"missing_id_and_cooldown", R"({"symbol":"S","kind":"k","enabled":true,"once":true})", "missing field `id`"},
    {"cooldown_fraction", R"({"id":"a","symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":60.0})",
     "invalid type: floating point `60.0`, expected i64"},
    {"cooldown_exponent", R"({"id":"a","symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":6e1})",
     "invalid type: floating point `60.0`, expected i64"},
    {"cooldown_negative", R"({"id":"a","symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":-5})", ""},
    {"enabled_as_number", R"({"id":"a","symbol":"S","kind":"k","enabled":1,"once":true,"cooldown_s":0})",
     "invalid type: integer `1`, expected a boolean"},
    {"id_null", R"({"id":null,"symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":0})",
     "invalid type: null, expected a string"},
    {"params_null",
     R"({"id":"a","symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":0,"params":null})",
     "invalid type: null, expected a map"},
    {"params_array", R"({"id":"a","symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":0,"params":[]})",
     "invalid type: sequence, expected a map"},
    {"extra_nested_key",
     R"({"x":{"id":[1,{"once":2}]},"id":"a","symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":0})", ""},
    {"six_elements", R"(["a","S","k",true,false,0])", ""},
    {"ten_elements", R"(["a","S","k",true,false,0,{"price":1},"n",5,6])", ""},
    {"five_elements", R"(["a","S","k",true,false])", "invalid length 5, expected struct AlertDef with 10 elements"},
    {"empty_array", "[]", "invalid length 0, expected struct AlertDef with 10 elements"},
    {"number", "42", "invalid type: integer `42`, expected struct AlertDef"},
    {"string", R"("a")", R"(invalid type: string "a", expected struct AlertDef)"},
};

// Success gives an empty text, the same mark the table uses, so one comparison covers both
// outcomes.
std::string outcome(const std::expected<AlertDef, std::string>& read) { return read ? "" : read.error(); }

TEST(AlertDefRead, ValueAndTextAgree) {
  for (const auto& c : read_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(AlertDef::from_value_ref(boost::json::parse(c.json))), c.error);
    const auto text = outcome(AlertDef::read_json(c.json));
    // The text reader adds a position, so only the front is compared. For an empty expected error
    // that holds for any text, which is why the next check demands that both are empty or neither
    // is.
    EXPECT_EQ(text.substr(0, c.error.size()), c.error);
    EXPECT_EQ(text.empty(), c.error.empty()) << text;
  }
}

TEST(AlertDefRead, AbsentOptionalFieldsTakeTheirDefaults) {
  const auto def = AlertDef::from_value_ref(boost::json::parse(six_fields));
  ASSERT_TRUE(def) << def.error();
  // Fields left out of the initializer take the struct's own defaults, so comparing whole records
  // also checks params, note, last_fired and fired_count.
  EXPECT_EQ(*def, (AlertDef{.id = "a1", .symbol = "BTCUSDT", .kind = "price_above", .enabled = true, .once = false,
                            .cooldown_s = 60}));
  const auto short_array = AlertDef::from_value_ref(boost::json::parse(R"(["a","S","k",true,false,-5])"));
  ASSERT_TRUE(short_array);
  EXPECT_EQ(short_array->cooldown_s, -5);
  EXPECT_TRUE(short_array->params.empty());
  EXPECT_EQ(short_array->note, "");
  EXPECT_EQ(short_array->fired_count, 0);
}

// Only a text can repeat a key; equal values are no excuse, and repeats of unknown keys or inside params are.
TEST(AlertDefRead, TextRefusesARepeatedField) {
  const auto repeated = AlertDef::read_json(
      R"({"id":"a","symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":0,"id":"a"})");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "duplicate field `id` at line 1 column 80");
  const auto in_list = read_alert_defs_json(
      "[\n" + std::string(six_fields) + ",\n" +
      R"({"id":"b","symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":0,"once":true})" + "]");
  ASSERT_FALSE(in_list);
  EXPECT_EQ(in_list.error(), "duplicate field `once` at line 3 column 82");
  EXPECT_TRUE(AlertDef::read_json(
      R"({"x":1,"x":2,"id":"a","symbol":"S","kind":"k","enabled":true,"once":true,"cooldown_s":0,"params":{"p":1,"p":2}})"));
}

TEST(AlertDefRead, ElevenElementsAreTooMany) {
  const auto eleven = R"(["a","S","k",true,false,0,{},"n",5,6,7])";
  // Ten elements fill the record. One more is an error, whereas an unknown key in the object form
  // is skipped.
  EXPECT_EQ(outcome(AlertDef::from_value_ref(boost::json::parse(eleven))),
            "invalid length 11, expected fewer elements in array");
  EXPECT_FALSE(AlertDef::read_json(eleven));
}

TEST(AlertDefWrite, WritesEveryFieldInOrderAndReadsBack) {
  AlertDef def{.id = "w\"1",
               .symbol = "ETHUSDT",
               .kind = "whale",
               .enabled = true,
               .once = true,
               .cooldown_s = -5,
               .params = boost::json::parse(R"({"notional":"1e6","deep":{"list":[1,[2,{"x":null}]],"f":0.5}})")
                             .as_object(),
               .note = "",
               .last_fired = 1700000000000,
               .fired_count = 3};
  const auto text = def.to_json();
  // Only the text around params is compared here; the content of params is checked by reading the
  // record back.
  EXPECT_TRUE(text.starts_with(
      R"({"id":"w\"1","symbol":"ETHUSDT","kind":"whale","enabled":true,"once":true,"cooldown_s":-5,"params":{)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(,"note":"","last_fired":1700000000000,"fired_count":3})"));
  EXPECT_EQ(AlertDef::read_json(text), def);
  EXPECT_EQ(AlertDef::from_value_ref(def.to_value()), def);

  std::string list;
  write_alert_defs_json(std::vector<AlertDef>{def, def}, list);
  EXPECT_EQ(read_alert_defs_json(list), (std::vector<AlertDef>{def, def}));
}

// The stored list may nest 128 levels deep, its own array included.
TEST(AlertDefList, ParamsNestUpTo128Levels) {
  const auto nested = [](int levels) {
    // For 128 levels this leaves 125 brackets. Levels must be at least 4: with 3 the key p would
    // have no value, and with fewer the cast would wrap to a huge size.
    const auto depth = static_cast<std::size_t>(levels - 3);  // the list, the record and params
    return "[" + std::string(six_fields.substr(0, six_fields.size() - 1)) + R"(,"params":{"p":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}}]";
  };
  EXPECT_TRUE(read_alert_defs_json(nested(128)));
  EXPECT_FALSE(read_alert_defs_json(nested(129)));
}

TEST(AlertDefList, EmptyRoundTripsAndAnObjectIsNoList) {
  std::string empty;
  write_alert_defs_json({}, empty);
  EXPECT_EQ(empty, "[]");
  EXPECT_EQ(read_alert_defs_json(" \n[]\t"), std::vector<AlertDef>{});
  EXPECT_FALSE(read_alert_defs_json(six_fields));
  // Text after the list, or one element that is no record, fails the whole read; the good record
  // is not returned alone.
  EXPECT_FALSE(read_alert_defs_json("[" + std::string(six_fields) + "] x"));
  EXPECT_FALSE(read_alert_defs_json("[" + std::string(six_fields) + ",42]"));
}

}  // namespace
}  // namespace kestrune::alerts
