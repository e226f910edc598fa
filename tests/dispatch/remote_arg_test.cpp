/*
 * Checks how one named argument is read out of a command's JSON payload into a C++ type, and the
 * exact error text when it does not fit. Each row of the table parses a payload, reads one
 * argument from it and turns the outcome into a single string, so that values, absent optionals
 * and errors can be compared in the same way. The rows run while the table is built; the loop
 * after it only compares.
 */
#include "dispatch/remote_arg.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value_from.hpp>
#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::dispatch {
namespace {

// The outcome as one text: the value's JSON, or "error: " and the message.
template <class T>
std::string read_text(std::string_view args, std::string_view name) {
  // The arguments must be valid JSON, since parse throws otherwise; the rows test wrong types, not
  // broken text.
  const auto read = remote_arg<T>(boost::json::parse(args), name);
  if (!read) {
    // The prefix is added here; what follows it in a row's expected text is remote_arg's own
    // message.
    return "error: " + read.error();
  }
  // For an optional the result is wrapped twice, so **read is the value. The branch has to be
  // chosen at compile time, because other types cannot be dereferenced a second time.
  if constexpr (IsOptional<T>::value) {
    if (!*read) {
      // Kept apart from "null", which is what a plain JSON value reads as when the argument is
      // null or missing.
      return "absent";
    }
    return types::write_json(boost::json::value_from(**read));
  } else {
    return types::write_json(boost::json::value_from(*read));
  }
}

TEST(RemoteArg, ReadsByExactNameWithTheDecodersTexts) {
  struct Case {
    std::string_view name;
    std::string got;
    std::string_view want;
  };
  // Numbers convert in one direction only: 100 is accepted as a double and written back as 100.0,
  // but 5.0 is refused as an integer. Range is checked, not wrapped: 4294967295 is the largest
  // 32-bit value, and one more is an error rather than 0.
  const Case cases[] = {
      {"text", read_text<std::string>(R"({"symbol":"BTCUSDT"})", "symbol"), R"("BTCUSDT")"},
      // Missing, null and arguments that are not an object all read as null.
      {"text_missing", read_text<std::string>(R"({})", "symbol"),
       "error: bad argument 'symbol': invalid type: null, expected a string"},
      {"args_array", read_text<std::string>(R"(["BTCUSDT"])", "symbol"),
       "error: bad argument 'symbol': invalid type: null, expected a string"},
      {"args_null", read_text<std::string>("null", "symbol"),
       "error: bad argument 'symbol': invalid type: null, expected a string"},
      {"name_case_differs", read_text<std::string>(R"({"Symbol":"X"})", "symbol"),
       "error: bad argument 'symbol': invalid type: null, expected a string"},
      {"integer", read_text<std::int64_t>(R"({"from":5})", "from"), "5"},
      {"integer_written_as_float", read_text<std::int64_t>(R"({"from":5.0})", "from"),
       "error: bad argument 'from': invalid type: floating point `5.0`, expected i64"},
      {"unsigned_negative", read_text<std::uint64_t>(R"({"sessionId":-1})", "sessionId"),
       "error: bad argument 'sessionId': invalid value: integer `-1`, expected u64"},
      {"mask_at_limit", read_text<std::uint32_t>(R"({"mask":4294967295})", "mask"), "4294967295"},
      {"mask_past_limit", read_text<std::uint32_t>(R"({"mask":4294967296})", "mask"),
       "error: bad argument 'mask': invalid value: integer `4294967296`, expected u32"},
      {"float_from_integer", read_text<double>(R"({"vaPct":100})", "vaPct"), "100.0"},
      {"bool_as_text", read_text<bool>(R"({"usd":"true"})", "usd"),
       "error: bad argument 'usd': invalid type: string \"true\", expected a boolean"},
      {"text_list_empty", read_text<std::vector<std::string>>(R"({"tickers":[]})", "tickers"), "[]"},
      {"text_list_with_number", read_text<std::vector<std::string>>(R"({"tickers":["A",1]})", "tickers"),
       "error: bad argument 'tickers': invalid type: integer `1`, expected a string"},
      {"optional_null", read_text<std::optional<std::int64_t>>(R"({"before":null})", "before"), "absent"},
      {"optional_missing", read_text<std::optional<std::int64_t>>(R"({})", "before"), "absent"},
      {"optional_bad", read_text<std::optional<bool>>(R"({"clean":1})", "clean"),
       "error: bad argument 'clean': invalid type: integer `1`, expected a boolean"},
      // A plain JSON value takes null as a value.
      {"json_null", read_text<boost::json::value>(R"({"value":null})", "value"), "null"},
      {"json_missing", read_text<boost::json::value>(R"({})", "value"), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

}  // namespace
}  // namespace kestrune::dispatch
