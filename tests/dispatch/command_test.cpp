// Argument decoding by key, through the dispatcher with rows shaped like the page's commands.
#include "dispatch/command.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "support/command_harness.hpp"
#include "types/settings.hpp"
#include "types/view_sub.hpp"

namespace kestrune::dispatch {
namespace {

using testing::CommandHarness;
using testing::reply_text;

// Each body with arguments of its own kind counts itself here. The counter runs on across tests,
// so a test must compare it with a value taken beforehand and not with zero.
std::atomic<int> bodies_run{0};

// A state named as the hub is: decoding is the same for any state, and these tests need no hub.
struct HubNamedState {
  static constexpr std::string_view state_name = "h";
};

// Shaped like footprint: state first, then arguments; echoes what it was given.
boost::asio::awaitable<std::expected<boost::json::value, std::string>> footprint_shape(
    std::shared_ptr<HubNamedState>, std::string symbol, std::int64_t tf_min, std::int64_t from, std::int64_t to,
    std::int64_t group, std::uint32_t mask) {
  ++bodies_run;
  // The keys are listed in argument order here, but the expected replies below have them
  // alphabetically.
  co_return boost::json::value{{"symbol", symbol}, {"tf", tf_min}, {"from", from},
                               {"to", to},         {"group", group}, {"mask", mask}};
}

// Shaped like candles: the last argument is optional.
std::string candles_shape(std::string symbol, std::int64_t tf_min, std::optional<std::int64_t> before) {
  ++bodies_run;
  // "absent" makes an argument that was left out visible in the reply, so it cannot be confused
  // with a number.
  return fmt::format("{} {} {}", symbol, tf_min, before ? std::to_string(*before) : "absent");
}

// Every remaining kind of argument once.
boost::json::value kinds_shape(std::uint64_t id, std::uint16_t port, double pct, bool on,
                               std::vector<std::string> names, boost::json::array tabs, boost::json::value answer) {
  ++bodies_run;
  return {{"id", id}, {"port", port}, {"pct", pct}, {"on", on}, {"names", boost::json::value_from(names)},
          {"tabs", tabs}, {"answer", answer}};
}

// Shaped like set_settings and set_view: records read by their owners' readers.
std::string settings_shape(types::Settings settings) { return settings.to_json(); }
// Taking an optional lets both a missing key and a null arrive as no value, which the reply then
// spells out.
std::string view_shape(std::optional<types::ViewSub> view) { return view ? view->symbol : "no view"; }

// The keys match the function's parameters by position, so their order here must follow the
// signature. The state parameter of footprint_shape has no key. This order also decides which
// argument is reported when several are wrong. The coroutine needs task, while the plain functions
// use at_once.
const Command decode_rows[] = {
    at_once<&settings_shape>("set_settings", "settings"),
    at_once<&view_shape>("set_view", "view"),
    task<&footprint_shape>("footprint", "symbol", "tfMin", "from", "to", "group", "mask"),
    at_once<&candles_shape>("candles", "symbol", "tfMin", "before"),
    at_once<&kinds_shape>("kinds", "id", "port", "pct", "on", "names", "tabs", "answer"),
};

struct DecodeCase {
  std::string_view name;
  std::string_view command;
  std::string_view payload;  // JSON text
  std::string_view want;     // reply_text
};

// Decoding stops at the first bad argument, so a payload may end there: id_negative gives nothing
// but id and still gets the error about id, not one about a missing port. A number of the right
// kind outside the range is an "invalid value", as 4294967296 is for u32, while a wrong kind is an
// "invalid type". An integer is accepted for a double, so pct 2 comes back as 2.0.
const DecodeCase decode_cases[] = {
    {"all_present", "footprint",
     R"({"symbol":"BTCUSDT","tfMin":5,"from":1,"to":2,"group":10,"mask":65535})",
     R"({"from":1,"group":10,"mask":65535,"symbol":"BTCUSDT","tf":5,"to":2})"},
    {"missing_symbol", "footprint", R"({"tfMin":5,"from":1,"to":2,"group":10,"mask":1})",
     "error: invalid args `symbol` for command `footprint`: command footprint missing required key symbol"},
    // Several keys are wrong: only the first in row order is named.
    {"first_failure_only", "footprint", R"({"tfMin":"x","mask":-1})",
     "error: invalid args `symbol` for command `footprint`: command footprint missing required key symbol"},
    {"tf_float", "footprint", R"({"symbol":"X","tfMin":1.5,"from":1,"to":2,"group":1,"mask":1})",
     "error: invalid args `tfMin` for command `footprint`: invalid type: floating point `1.5`, expected i64"},
    {"tf_string", "footprint", R"({"symbol":"X","tfMin":"5","from":1,"to":2,"group":1,"mask":1})",
     "error: invalid args `tfMin` for command `footprint`: invalid type: string \"5\", expected i64"},
    {"mask_negative", "footprint", R"({"symbol":"X","tfMin":1,"from":1,"to":2,"group":1,"mask":-1})",
     "error: invalid args `mask` for command `footprint`: invalid value: integer `-1`, expected u32"},
    {"mask_one_past_u32", "footprint", R"({"symbol":"X","tfMin":1,"from":1,"to":2,"group":1,"mask":4294967296})",
     "error: invalid args `mask` for command `footprint`: invalid value: integer `4294967296`, expected u32"},
    {"mask_at_u32_max", "footprint", R"({"symbol":"X","tfMin":1,"from":1,"to":2,"group":1,"mask":4294967295})",
     R"({"from":1,"group":1,"mask":4294967295,"symbol":"X","tf":1,"to":2})"},
    {"symbol_null_is_no_text", "footprint", R"({"symbol":null})",
     "error: invalid args `symbol` for command `footprint`: invalid type: null, expected a string"},
    // A payload that is not an object has none of the keys.
    {"payload_array", "footprint", R"([1,2])",
     "error: invalid args `symbol` for command `footprint`: command footprint missing required key symbol"},
    {"extra_keys_ignored", "candles", R"({"symbol":"X","tfMin":1,"tf_min":"junk","other":[1]})", R"("X 1 absent")"},
    {"optional_missing", "candles", R"({"symbol":"X","tfMin":1})", R"("X 1 absent")"},
    {"optional_null", "candles", R"({"symbol":"X","tfMin":1,"before":null})", R"("X 1 absent")"},
    {"optional_present", "candles", R"({"symbol":"X","tfMin":1,"before":7})", R"("X 1 7")"},
    {"optional_wrong_type", "candles", R"({"symbol":"X","tfMin":1,"before":"7"})",
     "error: invalid args `before` for command `candles`: invalid type: string \"7\", expected i64"},
    {"every_kind", "kinds",
     R"({"id":18446744073709551615,"port":65535,"pct":2,"on":true,"names":["a"],"tabs":[],"answer":null})",
     R"({"answer":null,"id":18446744073709551615,"names":["a"],"on":true,"pct":2.0,"port":65535,"tabs":[]})"},
    {"port_past_u16", "kinds", R"({"id":1,"port":65536})",
     "error: invalid args `port` for command `kinds`: invalid value: integer `65536`, expected u16"},
    {"id_negative", "kinds", R"({"id":-1})",
     "error: invalid args `id` for command `kinds`: invalid value: integer `-1`, expected u64"},
    {"id_fraction", "kinds", R"({"id":2.5})",
     "error: invalid args `id` for command `kinds`: invalid type: floating point `2.5`, expected u64"},
    {"pct_text", "kinds", R"({"id":1,"port":1,"pct":"1"})",
     "error: invalid args `pct` for command `kinds`: invalid type: string \"1\", expected f64"},
    {"on_text", "kinds", R"({"id":1,"port":1,"pct":1,"on":"yes"})",
     "error: invalid args `on` for command `kinds`: invalid type: string \"yes\", expected a boolean"},
    {"names_not_all_text", "kinds", R"({"id":1,"port":1,"pct":1,"on":true,"names":["a",1]})",
     "error: invalid args `names` for command `kinds`: invalid type: integer `1`, expected a string"},
    {"tabs_object", "kinds", R"({"id":1,"port":1,"pct":1,"on":true,"names":[],"tabs":{}})",
     "error: invalid args `tabs` for command `kinds`: invalid type: map, expected a sequence"},
    // A JSON value takes null but not a missing key.
    {"json_value_missing", "kinds", R"({"id":1,"port":1,"pct":1,"on":true,"names":[],"tabs":[]})",
     "error: invalid args `answer` for command `kinds`: command kinds missing required key answer"},
};

class CommandDecode : public ::testing::Test {
protected:
  // The state is handed over before any call, because footprint_shape takes it as its first
  // parameter. The harness is declared further down but is already built when this body runs.
  CommandDecode() { harness.states().manage(std::make_shared<HubNamedState>()); }
  CommandHarness harness{decode_rows};
};

TEST_F(CommandDecode, ArgumentsByKey) {
  for (const auto& c : decode_cases) {
    SCOPED_TRACE(c.name);
    // The complete reply is compared, so a change in the wording of an error shows up here as well
    // as a change in decoding.
    EXPECT_EQ(reply_text(harness.call(c.command, boost::json::parse(c.payload))), c.want);
  }
}

// The first call fails at its second argument and the other at its third, after good ones have
// been read. Even then the body must not start with part of its arguments, so the counter stays
// where it was.
TEST_F(CommandDecode, FailedDecodingRunsNoBody) {
  int before = bodies_run;
  harness.call("footprint", boost::json::parse(R"({"symbol":"X","tfMin":1.5})"));
  harness.call("candles", boost::json::parse(R"({"symbol":"X","tfMin":1,"before":"7"})"));
  EXPECT_EQ(bodies_run, before);
}

TEST_F(CommandDecode, BytesPayloadNamesTheFirstArgument) {
  // Raw bytes have no keys to look in, so the first argument of the row is reported, with a text
  // of its own that differs from that of a missing key.
  EXPECT_EQ(reply_text(harness.call("candles", std::vector<std::uint8_t>{1, 2, 3})),
            "error: invalid args `symbol` for command `candles`: command candles expected a value for key symbol "
            "but the IPC call used a bytes payload");
}

TEST_F(CommandDecode, NamesMatchExactly) {
  // The list has the empty name, shortened and lengthened forms of a real one, other letter case
  // and surrounding spaces. The two long names sit on either side of a length of 24. None may be
  // taken for a row, and the error repeats the name as it was given.
  const std::string_view unknown[] = {"",         "fo",        "Candles", "CANDLES", "candles ", " candles",
                                      "candle",   "candlesx",  "footprint_footprint_foot" /*24, not a row*/,
                                      "footprint_footprint_footp" /*25*/};
  for (auto name : unknown) {
    SCOPED_TRACE(name);
    EXPECT_EQ(reply_text(harness.call(name)), fmt::format("error: Command {} not found", name));
  }
}

}  // namespace
}  // namespace kestrune::dispatch

namespace kestrune::dispatch {
namespace {

TEST_F(CommandDecode, RecordsUseTheirOwnReaders) {
  // The settings reader also takes a list and assigns its numbers in field order: 1, 2 and 3
  // become session_off_ms, retention_days and max_symbols. The reply is a JSON string with escaped
  // quotes because settings_shape returns text.
  EXPECT_EQ(reply_text(harness.call("set_settings", boost::json::parse(R"({"settings":[1,2,3]})"))),
            R"("{\"session_off_ms\":1,\"retention_days\":2,\"max_symbols\":3}")");
  EXPECT_EQ(reply_text(harness.call("set_settings", boost::json::object{})),
            "error: invalid args `settings` for command `set_settings`: command set_settings missing required key "
            "settings");
  // The expected error is taken from the reader itself, so this checks that its text is passed on
  // unchanged behind the usual prefix, whatever that text is.
  auto text = boost::json::value("3 days");
  EXPECT_EQ(reply_text(harness.call("set_settings", boost::json::value{{"settings", text}})),
            "error: invalid args `settings` for command `set_settings`: " +
                types::Settings::from_value_ref(text).error());
  // A null and a missing key must come out the same for an optional record, as they do for the
  // optional number of candles.
  EXPECT_EQ(reply_text(harness.call("set_view", boost::json::parse(R"({"view":null})"))), R"("no view")");
  EXPECT_EQ(reply_text(harness.call("set_view", boost::json::object{})), R"("no view")");
}

}  // namespace
}  // namespace kestrune::dispatch
