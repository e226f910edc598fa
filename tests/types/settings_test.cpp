/*
 * Pins how a Settings record is read from JSON and written back, down to the exact error text. One
 * table drives three readers, from_json on text and from_value_ref and from_value_owned on a
 * parsed value, and holds them to the same expectation. A document may be an object with named
 * fields or an array in field order. Later tests feed in broken text, send extreme values through
 * writing and reading, and cut or change a valid document byte by byte.
 */
#include "types/settings.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::types {
namespace {

// Which readers a case goes through: some inputs exist only as text (a repeated key, a 65-bit literal).
enum class Paths { both, text_only, value_only };

// want and error are alternatives: a case with a record leaves error empty, and a case without one
// gives the expected message.
struct SettingsCase {
  std::string_view name;
  std::string_view input;
  Paths paths;
  std::optional<Settings> want;
  std::string_view error;
};

// The defaults are 0, 3 and 30 in field order. Table entries that name some fields leave the rest
// at these values, so {.max_symbols = 7} stands for 0, 3, 7.
const Settings defaults{};

// Errors appear in reading order: a wrong type or value is reported where it occurs, before
// missing fields or a short array are noticed. So {"max_symbols":{}} fails on the map although two
// fields are missing as well.
const SettingsCase settings_cases[] = {
    {"defaults as object", R"({"session_off_ms":0,"retention_days":3,"max_symbols":30})", Paths::both, defaults, ""},
    {"defaults as array", "[0,3,30]", Paths::both, defaults, ""},
    {"any order, unknown members skipped whatever they hold",
     R"({"max_symbols":0,"theme":{"deep":[1,{"x":null}],"f":1.5},"retention_days":-1,"session_off_ms":-5,"z":"q"})",
     Paths::both, Settings{.session_off_ms = -5, .retention_days = -1, .max_symbols = 0}, ""},
    {"full unsigned range", R"({"session_off_ms":0,"retention_days":3,"max_symbols":18446744073709551615})",
     Paths::both, Settings{.max_symbols = 18446744073709551615ULL}, ""},
    {"whole float refused", R"({"session_off_ms":0,"retention_days":3.0,"max_symbols":30})", Paths::both,
     std::nullopt, "invalid type: floating point `3.0`, expected i64"},
    {"first failure in member order wins", R"({"retention_days":3.0,"session_off_ms":"x"})", Paths::both,
     std::nullopt, "invalid type: floating point `3.0`, expected i64"},
    {"missing field", R"({"session_off_ms":0,"retention_days":3})", Paths::both, std::nullopt,
     "missing field `max_symbols`"},
    {"first missing in field order", "{}", Paths::both, std::nullopt, "missing field `session_off_ms`"},
    {"short array", "[0,3]", Paths::both, std::nullopt, "invalid length 2, expected struct Settings with 3 elements"},
    {"empty array", "[]", Paths::both, std::nullopt, "invalid length 0, expected struct Settings with 3 elements"},
    {"long array", "[0,3,30,1]", Paths::both, std::nullopt, "invalid length 4, expected fewer elements in array"},
    {"element type checked before length", R"(["0",3])", Paths::both, std::nullopt,
     R"(invalid type: string "0", expected i64)"},
    {"nested array element", "[0,3,[30]]", Paths::both, std::nullopt, "invalid type: sequence, expected u64"},
    {"object where integer expected", R"({"max_symbols":{}})", Paths::both, std::nullopt,
     "invalid type: map, expected u64"},
    {"negative unsigned", R"({"session_off_ms":0,"retention_days":3,"max_symbols":-1})", Paths::both,
     std::nullopt, "invalid value: integer `-1`, expected u64"},
    {"signed above range", R"({"session_off_ms":9223372036854775808})", Paths::both, std::nullopt,
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"null field", R"({"session_off_ms":null})", Paths::both, std::nullopt, "invalid type: null, expected i64"},
    {"string document", R"("x")", Paths::both, std::nullopt, R"(invalid type: string "x", expected struct Settings)"},
    {"number document", "5", Paths::both, std::nullopt, "invalid type: integer `5`, expected struct Settings"},
    {"null document", "null", Paths::both, std::nullopt, "invalid type: null, expected struct Settings"},
    {"boolean document", "true", Paths::both, std::nullopt, "invalid type: boolean `true`, expected struct Settings"},
    {"duplicate field", R"({"session_off_ms":0,"retention_days":3,"session_off_ms":1,"max_symbols":30})",
     Paths::text_only, std::nullopt, "duplicate field `session_off_ms`"},
    {"duplicate unknown key is no field", R"({"a":1,"a":2,"session_off_ms":0,"retention_days":3,"max_symbols":30})",
     Paths::text_only, defaults, ""},
    {"escaped key names a field", R"({"session_off_ms":0,"retention_days":3,"max_\u0073ymbols":7})", Paths::both,
     Settings{.max_symbols = 7}, ""},
    {"unsigned literal beyond 64 bits", R"({"session_off_ms":0,"retention_days":3,"max_symbols":18446744073709551616})",
     Paths::text_only, std::nullopt, "invalid value: integer `18446744073709551616`, expected u64"},
    {"negative literal beyond 64 bits", "[-9223372036854775809,3,30]", Paths::text_only, std::nullopt,
     "invalid value: integer `-9223372036854775809`, expected i64"},
    {"big literal under unknown key skipped",
     R"({"x":123456789012345678901234567890,"session_off_ms":0,"retention_days":3,"max_symbols":30})",
     Paths::text_only, defaults, ""},
    {"a parsed value holds the big literal as a float", "[0,3,18446744073709551616]", Paths::value_only,
     std::nullopt, "invalid type: floating point `1.8446744073709552e19`, expected u64"},
    {"trailing white space", " [0,3,30] \n", Paths::both, defaults, ""},
};

// Folds both outcomes into one string, so a mismatch prints readable text. A record accepted where
// an error was expected still fails the comparison, because record text starts with a brace and no
// expected message does.
std::string outcome(const std::expected<Settings, std::string>& result) {
  return result ? result->to_json() : result.error();
}

TEST(SettingsRead, Table) {
  for (const auto& c : settings_cases) {
    SCOPED_TRACE(c.name);
    const std::string want = c.want ? c.want->to_json() : std::string(c.error);
    if (c.paths != Paths::value_only) {
      EXPECT_EQ(outcome(Settings::from_json(c.input)), want) << "from_json";
    }
    // A parsed object keeps one entry per key, and an integer past 64 bits has become a double, so
    // the value readers cannot see what those text cases test. boost::json::parse throws on
    // malformed text, which is why broken documents have a table of their own.
    if (c.paths != Paths::text_only) {
      const auto value = boost::json::parse(c.input);
      EXPECT_EQ(outcome(Settings::from_value_ref(value)), want) << "from_value_ref";
      EXPECT_EQ(outcome(Settings::from_value_owned(value)), want) << "from_value_owned";
    }
  }
}

struct HostileCase {
  std::string_view name;
  // Owned text, because two cases build 100000 brackets at run time and a view of such a temporary
  // would dangle.
  std::string input;
  std::string_view error;
};

TEST(SettingsRead, HostileTextIsRefusedWithAReason) {
  // Offsets count from 0 and name the byte where reading stopped: in "[0,3,30] x" the x is at 9,
  // and cut text reports its own length, 6 for "[0,3,3". Under the unknown key the brackets start
  // at byte 5, so byte 36 is the 32nd of them. As a document, the second bracket is already a
  // wrong type for the first field, so the depth limit is not reached.
  const HostileCase cases[] = {
      {"empty", "", "invalid JSON at byte 0: incomplete JSON"},
      {"truncated object", R"({"session_off_ms":0,)", "invalid JSON at byte 20: incomplete JSON"},
      {"truncated number", R"([0,3,3)", "invalid JSON at byte 6: incomplete JSON"},
      {"trailing garbage", "[0,3,30] x", "invalid JSON at byte 9: trailing characters"},
      {"two documents", "[0,3,30][0,3,30]", "invalid JSON at byte 8: trailing characters"},
      {"invalid utf-8 in skipped key", "{\"\xff\":1,\"session_off_ms\":0}", "invalid JSON at byte 2: syntax error"},
      {"deep nesting under unknown key", "{\"x\":" + std::string(100000, '['), "invalid JSON at byte 36: too deep"},
      {"deep nesting as document", std::string(100000, '['), "invalid type: sequence, expected i64"},
      {"bare word", "nul", "invalid JSON at byte 3: incomplete JSON"},
      {"overlong exponent", R"([1e99999,3,30])", "invalid type: floating point `inf`, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = Settings::from_json(c.input);
    // Must stop the test on success, since calling error() on a result that holds a record is
    // undefined.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(SettingsWrite, DefaultsTextAndValue) {
  EXPECT_EQ(defaults.to_json(), R"({"session_off_ms":0,"retention_days":3,"max_symbols":30})");
  EXPECT_EQ(write_json(defaults.to_value()), R"({"max_symbols":30,"retention_days":3,"session_off_ms":0})");
}

// What the hub stores must read back as the same record, extremes included.
TEST(SettingsWrite, RoundTrips) {
  // The lowest 64-bit value is written as a subtraction because 9223372036854775808 alone does not
  // fit the signed type before the minus applies.
  const Settings samples[] = {
      defaults,
      {.session_off_ms = -9223372036854775807LL - 1, .retention_days = 9223372036854775807LL,
       .max_symbols = 18446744073709551615ULL},
      {.session_off_ms = 3600000, .retention_days = 0, .max_symbols = 0},
  };
  for (const auto& sample : samples) {
    // A std::expected equals a plain record only when it holds an equal one, so a failed read
    // fails here too.
    EXPECT_EQ(Settings::from_json(sample.to_json()), sample);
    EXPECT_EQ(Settings::from_value_ref(sample.to_value()), sample);
  }
}

}  // namespace
}  // namespace kestrune::types

namespace kestrune::types {
namespace {

// Every cut and every single-byte change of a valid document must give a record or a reason, never a crash
// (the sanitizer build turns any overrun into a failure).
TEST(SettingsRead, CutAndMutatedTextNeverCrashes) {
  const std::string valid = R"({"session_off_ms":-3600000,"x":[1,{"y":"\u00e9"}],"retention_days":3,"max_symbols":30})";
  const char replacements[] = {'\0', '"', '\\', '{', '}', '[', ']', ',', ':', '-', '.', 'e', '9', '\xff', ' '};
  for (std::size_t cut = 0; cut < valid.size(); ++cut) {
    // cut stays below the full size, so each prefix lacks at least the closing brace and must be
    // refused.
    const auto result = Settings::from_json(std::string_view(valid).substr(0, cut));
    ASSERT_FALSE(result) << cut;
    EXPECT_FALSE(result.error().empty());
  }
  for (std::size_t pos = 0; pos < valid.size(); ++pos) {
    for (char replacement : replacements) {
      std::string mutated = valid;
      mutated[pos] = replacement;
      const auto result = Settings::from_json(mutated);
      // One changed byte can leave a valid document, such as a 9 in place of another digit, so
      // either outcome passes, but an error must carry text.
      EXPECT_TRUE(result || !result.error().empty()) << mutated;
    }
  }
}

}  // namespace
}  // namespace kestrune::types
