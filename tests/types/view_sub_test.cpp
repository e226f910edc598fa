/*
 * Checks that a view subscription is read from JSON either as an object by field name or as an
 * array by position, and that bad input gives an exact error text. Each row goes through both
 * readers, the borrowing and the owning one, which must agree.
 */
#include "types/view_sub.hpp"

#include <boost/json/parse.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kestrune::types {
namespace {

struct ViewCase {
  std::string_view name;
  std::string_view input;
  // When this is empty the row expects a failure and the error text below is compared instead.
  std::optional<ViewSub> want;
  std::string_view error;
};

// The array form needs exactly four elements, while the object form ignores unknown keys such as
// "extra". The mask must be an integer from 0 to 4294967295; 1.0 is refused although its value is
// whole.
const ViewCase view_cases[] = {
    {"object", R"({"symbol":"BTCUSDT","tf_min":5,"group":2,"mask":65535,"extra":[1]})",
     ViewSub{"BTCUSDT", 5, 2, 65535}, ""},
    {"array", R"(["ETHUSDT",1,-3,21845])", ViewSub{"ETHUSDT", 1, -3, 21845}, ""},
    {"mask top of range", R"(["X",1,1,4294967295])", ViewSub{"X", 1, 1, 4294967295U}, ""},
    {"mask beyond the sixteen sources is taken", R"(["X",1,1,65536])", ViewSub{"X", 1, 1, 65536}, ""},
    {"mask negative", R"(["X",1,1,-1])", std::nullopt, "invalid value: integer `-1`, expected u32"},
    {"mask one past range", R"(["X",1,1,4294967296])", std::nullopt,
     "invalid value: integer `4294967296`, expected u32"},
    {"mask float", R"(["X",1,1,1.0])", std::nullopt, "invalid type: floating point `1.0`, expected u32"},
    {"symbol number", R"({"symbol":5,"tf_min":5,"group":2,"mask":1})", std::nullopt,
     "invalid type: integer `5`, expected a string"},
    {"symbol null", R"([null,5,2,1])", std::nullopt, "invalid type: null, expected a string"},
    {"missing mask", R"({"symbol":"X","tf_min":5,"group":2})", std::nullopt, "missing field `mask`"},
    {"short array", R"(["X",5,2])", std::nullopt, "invalid length 3, expected struct ViewSub with 4 elements"},
    {"long array", R"(["X",5,2,1,0])", std::nullopt, "invalid length 5, expected fewer elements in array"},
    {"not a record", R"("BTCUSDT")", std::nullopt, R"(invalid type: string "BTCUSDT", expected struct ViewSub)"},
    {"float document", "2.5", std::nullopt, "invalid type: floating point `2.5`, expected struct ViewSub"},
};

// Success and failure both become one text, so a row that fails unexpectedly shows its error
// message in the test output.
std::string outcome(const std::expected<ViewSub, std::string>& result) {
  if (!result) {
    return result.error();
  }
  return fmt::format("{} {} {} {}", result->symbol, result->tf_min, result->group, result->mask);
}

TEST(ViewSubRead, Table) {
  for (const auto& c : view_cases) {
    SCOPED_TRACE(c.name);
    const auto value = boost::json::parse(c.input);
    // The expected record passes through the same formatting as the result, so the two sides can
    // differ only in field values.
    const std::string want = c.want ? outcome(*c.want) : std::string(c.error);
    EXPECT_EQ(outcome(ViewSub::from_value_ref(value)), want);
    EXPECT_EQ(outcome(ViewSub::from_value_owned(value)), want);
  }
}

}  // namespace
}  // namespace kestrune::types
