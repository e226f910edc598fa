/*
 * Checks how a finished run becomes a file for download, either a CSV table with one row per move
 * or the run itself as indented JSON. Each CSV case gives a run as JSON text and the lines
 * expected after the shared header. Many runs are damaged on purpose, since a missing member or
 * one of the wrong kind must leave a cell empty or count as 0 and not stop the export.
 */
#include "analyzer/moves_export.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "types/json_write.hpp"

namespace kestrune::analyzer {
namespace {

constexpr std::string_view header =
    "symbol,direction,start_utc,start_ms,end_ms,peak_ms,pct,minutes,from_price,to_price,oi_change_pct,"
    "funding_at_start,glsr_at_start,top_pos_ls_at_start,taker_ratio_pre,rsi_1h_at_start,perp_net_pre,spot_net_pre,"
    "footprint,footprint_signals_pre,onchain_lookback,onchain_alerts,unlocks_7d_usd";

struct CsvCase {
  std::string_view name;
  std::string_view run;
  std::string_view want;  // after the header line
  std::string_view features = "";  // header cells after the fixed ones
};

// In the full move the unlocks add up to 1000.4 + 2000.2 = 3000.6, written as 3001, and the text
// "5" is not counted. In the rounding case 0.25 + 0.25 = 0.5 becomes 1, and a start given as text
// counts as 0. The feature columns are the union of the keys of all moves; a value that is not a
// boolean leaves its cell empty.
const CsvCase csv_cases[] = {
    {"no moves", R"({"moves":[]})", ""},
    {"moves not an array", R"({"moves":{}})", ""},
    {"not an object", "[1]", ""},
    {"full move",
     R"({"moves":[{"symbol":"BTCUSDT","dir":"up","start":1709647620000,"end":1709647920000,"peak":1709648100000,
         "pct":6.0606,"minutes":5,"from":99,"to":105,
         "at_start":{"oi_change_pct":-1.25,"funding":0.0000001,"glsr":1.5,"ttpr":2,"taker_pre":0.9,"rsi_1h":55.5},
         "cvd":{"perp_net_pre":0.06,"spot_net_pre":null},
         "footprint":{"status":"ok","signals":[{"t":1709647000000},{"t":1709647620000},{"kind":"x"}]},
         "onchain":{"lookback":"4h","alerts":[{"ts":1},{"ts":2}]},
         "unlocks":[{"usd":1000.4},{"usd":2000.2},{"usd":"5"}]}]})",
     "BTCUSDT,up,2024-03-05 14:07,1709647620000,1709647920000,1709648100000,6.0606,5,99,105,-1.25,0.0000001,1.5,2,"
     "0.9,55.5,0.06,,ok,2,4h,2,3001\n"},
    {"empty move: start 0 at the epoch, unlocks 0",
     R"({"moves":[{}]})", ",,1970-01-01 00:00,0,,,,,,,,,,,,,,,,,,,0\n"},
    {"comma in symbol, halves away from zero, text start",
     R"({"moves":[{"symbol":"A,B","start":"5","unlocks":[{"usd":0.25},{"usd":0.25}],"dir":7}]})",
     "\"A,B\",,1970-01-01 00:00,0,,,,,,,,,,,,,,,,,,,1\n"},
    // A text field of an edited run that would break the line is quoted like the symbol.
    {"text with a line feed", R"({"moves":[{"dir":"u\np","footprint":{"status":"a,b"}}]})",
     ",\"u\np\",1970-01-01 00:00,0,,,,,,,,,,,,,,,\"a,b\",,,,0\n"},
    {"start before the calendar",
     R"({"moves":[{"start":-9223372036854775807}]})", ",,,-9223372036854775807,,,,,,,,,,,,,,,,,,,0\n"},
    {"feature columns in byte order, absent cells empty",
     R"({"moves":[{"features":{"b":true,"a":false}},{"features":{"B":true,"b":1}},{"features":"x"}]})",
     ",,1970-01-01 00:00,0,,,,,,,,,,,,,,,,,,,0,,0,1\n"
     ",,1970-01-01 00:00,0,,,,,,,,,,,,,,,,,,,0,1,,\n"
     ",,1970-01-01 00:00,0,,,,,,,,,,,,,,,,,,,0,,,\n",
     ",B,a,b"},
};

TEST(ExportMovesCsv, Table) {
  for (const auto& c : csv_cases) {
    SCOPED_TRACE(c.name);
    // `features` brings its own leading comma, so cases without feature columns add nothing to the
    // header.
    EXPECT_EQ(export_moves_csv(boost::json::parse(c.run)), std::string(header) + std::string(c.features) + "\n" +
                                                               std::string(c.want));
  }
}

TEST(ExportRun, FormatChoosesCsvOnlyForLowerCaseCsv) {
  const auto run = boost::json::parse(R"({"run_id":"m1","moves":[]})");
  EXPECT_EQ(export_run(run, "csv"), std::string(header) + "\n");
  // Any format but the exact "csv" falls back to JSON, unknown and empty ones included. The keys
  // come out sorted, although the input has run_id first.
  for (const auto* format : {"CSV", "json", "xml", ""}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(export_run(run, format), "{\n  \"moves\": [],\n  \"run_id\": \"m1\"\n}");
    EXPECT_EQ(export_extension(format), "json");
  }
  EXPECT_EQ(export_extension("csv"), "csv");
}

}  // namespace
}  // namespace kestrune::analyzer
