// The records the command table's rows answer with are written as the script types they declare for the page,
// each optional part present and absent; and the check that holds them to it names where a value leaves its type.
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "aggregate/footprint_rows.hpp"
#include "aggregate/history_epoch.hpp"
#include "aggregate/signal.hpp"
#include "aggregate/signal_queries.hpp"
#include "alerts/alert_def.hpp"
#include "feeds/live_rules.hpp"
#include "support/script_type_match.hpp"
#include "types/cvd_series.hpp"
#include "types/footprint.hpp"
#include "types/market_records.hpp"
#include "types/settings.hpp"

namespace kestrune::app {
namespace {

using testing::script_type_mismatch;

// The exact text the check must answer with is part of each row. The views point at string
// literals, which live as long as the program.
struct MatchCase {
  std::string_view name;
  std::string_view json;
  std::string_view script_type;
  std::string_view want;  // empty: the value is of the type
};

// A complaint starts with the path to the spot that fails, .key for a member and [n] counted from
// zero for an element, so the second entry of l is .l[1]; at the root the words "the value" stand
// instead. A tuple of the wrong length is reported whole, not by element. In the last row the
// member lacks its closing semicolon, so reading stops at the brace, byte 12 counted from zero.
const MatchCase match_cases[] = {
    {"object with every key", R"({"a":1,"b":"x"})", "{ a: number; b: string; }", ""},
    {"missing key", R"({"a":1})", "{ a: number; b: string; }", ".b: missing"},
    {"optional key left out", R"({"a":1})", "{ a: number; b?: string; }", ""},
    {"key the type lacks", R"({"a":1,"c":2})", "{ a: number; }", ".c: not in the type"},
    {"nested element", R"({"l":[1,"2"]})", "{ l: number[]; }", R"(.l[1]: "2" is not number)"},
    {"bracketed union", "[null,1,2.5]", "(number | null)[]", ""},
    {"literals", R"(["bull","bear"])", R"(("bull" | "bear")[])", ""},
    {"another text", R"("side")", R"("bull" | "bear")", R"(the value: "side" is not "bull" | "bear")"},
    {"tuple", "[[1,0.5]]", "[number, number][]", ""},
    {"tuple of another length", "[1,2,3]", "[number, number]", "the value: [1,2,3] is not [number, number]"},
    {"map", R"({"x":[1],"y":[true]})", "Record<string, number[]>", ".y[0]: true is not number"},
    {"unknown holds anything", R"({"deep":[{"x":null}]})", "{ deep: unknown; }", ""},
    {"boolean is no number", R"({"on":true})", "{ on: number; }", ".on: true is not number"},
    {"null is no object", "null", "{ a: number; }", "the value: null is not { a: number; }"},
    {"unreadable type", "1", "{ a: number }", "the script type does not read at byte 12: { a: number }"},
};

TEST(ScriptTypeMatch, NamesWhereAValueLeavesItsType) {
  for (const auto& c : match_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(script_type_mismatch(c.json, c.script_type), c.want);
  }
}

template <class Record>
std::string text_of(const Record& record) {
  // Decided at compile time: the branch not taken is dropped, so a record needs only one of the
  // two writers. One that has both goes through to_json.
  if constexpr (requires { record.to_json(); }) {
    return record.to_json();
  } else {
    std::string text;
    record.append_json(text);
    return text;
  }
}

// Holds each record's own text to the script_type its class declares. A list has a single record
// type, so an empty and a filled instance can be passed together, but two different records need
// two calls.
template <class Record>
void expect_of_script_type(std::initializer_list<Record> records) {
  for (const auto& record : records) {
    const auto text = text_of(record);
    EXPECT_EQ(script_type_mismatch(text, Record::script_type), "") << text;
  }
}

TEST(ReplyRecords, PlainRecordsAreOfTheirScriptTypes) {
  expect_of_script_type({types::Settings{.session_off_ms = -5, .retention_days = 7, .max_symbols = 2}});
  expect_of_script_type({types::SymbolMeta{.symbol = "BTCUSDT", .tick_size = 0.1, .lot_size = 0.001,
                                           .contract_size = 1, .min_notional = 5, .price_precision = 1}});
  expect_of_script_type({feeds::LiveRules{.include_tradfi = true}});
  // The second alert's params hold a number next to a nested list of mixed items, so the declared
  // type has to admit more than flat numbers.
  expect_of_script_type({alerts::AlertDef{}, alerts::AlertDef{.id = "a1", .symbol = "ETHUSDT", .kind = "price_above",
                                                              .params = {{"price", 2500}, {"deep", {1, "x"}}},
                                                              .note = "n", .last_fired = 1, .fired_count = 2}});
}

TEST(ReplyRecords, SeriesAndBarsAreOfTheirScriptTypes) {
  // cvd has two keys and delta only one, so the keyed parts are checked with differing key sets.
  expect_of_script_type({types::CvdSeries{}, types::CvdSeries{.t = {60000},
                                                              .cvd = {{"perp", {1.5}}, {"spot", {-2.0}}},
                                                              .delta = {{"perp", {0.5}}},
                                                              .buffer_start = 7}});
  expect_of_script_type({types::FootprintBar{}, types::FootprintBar{.t = 60000,
                                                                    .cells = {{.row = -3, .bid = 0.5F, .ask = 2.0F},
                                                                              {.row = 4}},
                                                                    .delta = 1.5,
                                                                    .vol = 2.5,
                                                                    .poc = -3}});

  // The footprint's reply as footprint_rows assembles it: a closed bar, the live one, then the same served from
  // the kept text, and a range with no bar.
  constexpr std::int64_t minute_ms = 60000;
  // A whole multiple of minute_ms, so with one-minute bars the first trade sits exactly on a bar's
  // opening.
  constexpr std::int64_t start = 1704103200000;
  aggregate::FlowState state{1};
  for (const std::int64_t ts : {start, start + 5 * minute_ms}) {
    state.ingest(types::Trade{.symbol = "BTCUSDT", .px = 10, .sz = 1, .ts = ts, .venue = types::VenueId::binance});
  }
  std::mutex mutex;
  // Declared outside the loop, because the second pass can be served from kept text only if it
  // meets the cache the first pass filled.
  aggregate::ResultCache cache;
  aggregate::SymbolEpoch epoch{/*watch=*/1};
  // Half a minute past the second trade: its one-minute bar runs from start + 5 to start + 6
  // minutes and is still open, while the first trade's bar closed at start + 1 minute.
  types::ManualClock clock{start + 5 * minute_ms + 30000};
  using Span = std::pair<std::int64_t, std::int64_t>;
  // The first two ranges are equal on purpose, the repeat being the one for the cache. The third
  // ends at the very millisecond of the first trade.
  for (const auto& [from, to] : {Span{start, start + 60 * minute_ms}, Span{start, start + 60 * minute_ms},
                                 Span{start - 60 * minute_ms, start}}) {
    auto answer = aggregate::footprint_rows({"BTCUSDT", state, mutex}, epoch,
                                            {.tf_min = 1, .from = from, .to = to, .group = 1, .mask = types::all_mask},
                                            cache, clock);
    ASSERT_TRUE(answer) << answer.error();
    expect_of_script_type({*answer});
  }
}

TEST(ReplyRecords, SignalsAreOfTheirScriptTypes) {
  // Every kind, status and side, with and without the optional fields, and ratios over a zero median.
  std::vector<aggregate::Signal> signals;
  // Both loops walk the enums' numbers from zero to the named value, so an enumerator added after
  // naked_poc or resolved is not covered until the bound moves.
  for (int kind = 0; kind <= static_cast<int>(aggregate::SignalKind::naked_poc); ++kind) {
    for (int status = 0; status <= static_cast<int>(aggregate::SignalStatus::resolved); ++status) {
      // The side alternates with the sum: kind 1 with status 0 gives side 1, with status 1 side 0.
      // Status 0 gets an infinite ratio, which a JSON number cannot express, so the writer has to
      // put something there that the type still allows.
      auto signal = aggregate::Signal::make(0.5, 2, static_cast<aggregate::SignalKind>(kind),
                                            static_cast<aggregate::SignalSide>((kind + status) % 2), 60000, 10, 12,
                                            200, status == 0 ? std::numeric_limits<double>::infinity() : 1.25);
      signal.status = static_cast<aggregate::SignalStatus>(status);
      // Odd statuses carry the optional end and top venue, even ones leave them out.
      if (status % 2 == 1) {
        signal.end_t = 120000;
        signal.venue_top = aggregate::VenueTop{3, 0.82};
      }
      signals.push_back(signal);
    }
  }
  EXPECT_EQ(script_type_mismatch(aggregate::signals_to_json(signals),
                                 fmt::format("{}[]", aggregate::Signal::script_type)),
            "");
  for (const auto notice : {std::optional<std::string_view>{}, std::optional{aggregate::insufficient_history},
                            std::optional{aggregate::history_population}}) {
    expect_of_script_type({aggregate::SignalRangeAnswer{.signals = signals, .group = 2, .notice = notice}});
  }
  expect_of_script_type({aggregate::SignalLiveAnswer{},
                         aggregate::SignalLiveAnswer{.live = signals, .closed_through = 5, .group = 2}});
}

}  // namespace
}  // namespace kestrune::app
