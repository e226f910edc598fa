// The recorder's configuration, cycle report and status records in their stored, sent and shown forms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "bt/db/settings.hpp"
#include "bt/db_fixture.hpp"
#include "bt/recorder/cycle_records.hpp"
#include "bt/recorder/rec_cfg.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt::recorder_records_test {
namespace {

using ::testing::HasSubstr;

// Starts from a default RecCfg, so a table row names only the fields that differ from the
// defaults; if a default changes, those expectations move with it.
RecCfg cfg_with(auto change) {
  RecCfg cfg;
  change(cfg);
  return cfg;
}

// The record the text reads as, or a failure holding the expected error.
template <class Record, class Read>
void expect_reads(std::string_view text, const std::expected<Record, std::string>& expected, Read read) {
  // Puts the input text in each failure message, since the callers loop over tables and the line
  // alone would not tell the case.
  SCOPED_TRACE(text);
  const auto got = read(boost::json::parse(text));
  // A value must match in full, but an error only has to contain the expected words, so a row may
  // hold a fragment such as "expected u64".
  if (expected) {
    EXPECT_EQ(got, expected);
  } else {
    // Stops this helper before error() is called on a result that holds a value, which would be
    // undefined; the caller's loop still goes on to its next row.
    ASSERT_FALSE(got.has_value());
    EXPECT_THAT(got.error(), HasSubstr(expected.error()));
  }
}

// Fields may come by name or by position: [true, 10] sets enabled and interval_min and leaves the
// rest at their defaults, while a seventh element is refused. Unknown keys are skipped. An integer
// field refuses 5.0, yet min_volume takes the integer 1000000. retention_days stops at 4294967295,
// the largest u32, so one more is an error and does not wrap to 0.
TEST(RecCfgReader, ReadsAndRefuses) {
  struct Case {
    const char* text;
    std::expected<RecCfg, std::string> expected;
  };
  const Case cases[] = {
      {"{}", RecCfg{}},
      {"[]", RecCfg{}},
      {"[true, 10]", cfg_with([](RecCfg& c) { c.enabled = true, c.interval_min = 10; })},
      {R"({"min_volume": 1000000})", cfg_with([](RecCfg& c) { c.min_volume = 1000000.0; })},
      {R"({"retention_days": 4294967295, "odd": [1]})", cfg_with([](RecCfg& c) { c.retention_days = 4294967295; })},
      {R"([false, 1, 2.5, 3, 4, 5])", RecCfg{false, 1, 2.5, 3, 4, 5}},
      {R"({"interval_min": 5.0})", std::unexpected("invalid type: floating point `5.0`, expected u64")},
      {R"({"max_coins": -1})", std::unexpected("expected u64")},
      {R"({"retention_days": 4294967296})", std::unexpected("expected u32")},
      {R"({"enabled": 1})", std::unexpected("invalid type: integer `1`, expected a boolean")},
      {R"({"min_volume": "5"})", std::unexpected("expected f64")},
      {"[true, 1, 2, 3, 4, 5, 6]", std::unexpected("invalid length 7, expected fewer elements in array")},
      {"true", std::unexpected("invalid type: boolean `true`, expected struct RecCfg")},
  };
  for (const auto& [text, expected] : cases) {
    expect_reads(text, expected, [](const boost::json::value& value) { return rec_cfg_from_value(value); });
  }
}

// A repeated key can only be caught while reading text: a parsed boost::json object holds one
// value per key, so rec_cfg_from_value would never see the second.
TEST(RecCfgReader, TextRefusesAKeyTwice) {
  const auto got = rec_cfg_from_text(R"({"enabled": true, "enabled": false})");
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error(), HasSubstr("duplicate field `enabled`"));
  EXPECT_EQ(rec_cfg_from_text(R"({"interval_min": 7})"), cfg_with([](RecCfg& c) { c.interval_min = 7; }));
}

// The two functions part on two fields. Normalising raises a negative min_volume to 0 and gives
// concurrency 8 whether 0, 32 or UINT64_MAX was sent; bounding keeps the -5 and clamps concurrency
// to 1..64, so 0 becomes 1 and 32 stays. Both hold interval_min to 1..120, max_coins to 1..600 and
// retention_days to at most 3650.
TEST(RecCfgBounds, SetNormalisesAndReadsBound) {
  struct Case {
    RecCfg sent;
    RecCfg stored;   // what the setting command keeps
    RecCfg bounded;  // what a reader of the same stored value uses
  };
  const Case cases[] = {
      {{true, 0, -5, 1000, 32, 5000}, {true, 1, 0, 600, 8, 3650}, {true, 1, -5, 600, 32, 3650}},
      {{false, 121, 7, 0, 0, 3650}, {false, 120, 7, 1, 8, 3650}, {false, 120, 7, 1, 1, 3650}},
      {{false, UINT64_MAX, 1e300, UINT64_MAX, UINT64_MAX, UINT32_MAX},
       {false, 120, 1e300, 600, 8, 3650},
       {false, 120, 1e300, 600, 64, 3650}},
      {RecCfg{}, RecCfg{}, RecCfg{}},
  };
  // Both functions get the same raw input; the bounded column is not worked out from the stored
  // one.
  for (const auto& [sent, stored, bounded] : cases) {
    SCOPED_TRACE(rec_cfg_text(sent));
    EXPECT_EQ(normalize_rec_cfg(sent), stored);
    EXPECT_EQ(bounded_rec_cfg(sent), bounded);
  }
  // NaN is neither below nor above a limit, so a clamp made of comparisons could let it through.
  // Only min_volume is compared, and it must come out as 0.
  RecCfg nan;
  nan.min_volume = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(normalize_rec_cfg(nan).min_volume, 0);
}

// The first two results fit three intervals plus five minutes: 3 * 5 + 5 = 20 minutes and 3 * 2 +
// 5 = 11. The loop's tests lean on the 20, with a lock 19 minutes old respected and one 21 minutes
// old taken over. A huge interval must give the largest threshold, because a wrapped one could
// make a live lock look stale.
TEST(RecCfgBounds, LockThresholdSaturates) {
  EXPECT_EQ(lock_threshold_ms(5), 1'200'000);
  EXPECT_EQ(lock_threshold_ms(2), 660'000);
  EXPECT_EQ(lock_threshold_ms(UINT64_MAX), INT64_MAX);
}

TEST(RecCfgForms, ValueAndTextCarryTheSameFields) {
  const RecCfg cfg{true, 3, 1.5, 40, 8, 0};
  EXPECT_EQ(rec_cfg_text(cfg),
            R"({"enabled":true,"interval_min":3,"min_volume":1.5,"max_coins":40,"concurrency":8,"retention_days":0})");
  // Written from the value, the keys come in alphabetical order; rec_cfg_text keeps the order of
  // the fields. The two strings hold the same data but must not be compared byte for byte.
  EXPECT_EQ(types::write_json(rec_cfg_to_value(cfg)),
            R"({"concurrency":8,"enabled":true,"interval_min":3,"max_coins":40,"min_volume":1.5,"retention_days":0})");
  // The way back reads the keys by name, so the changed order loses nothing.
  EXPECT_EQ(rec_cfg_from_value(rec_cfg_to_value(cfg)), cfg);
  // A whole double keeps its ".0" in the text. This also pins the default volume floor at five
  // million.
  EXPECT_EQ(rec_cfg_text(RecCfg{}).find(R"("min_volume":5000000.0)") != std::string::npos, true);
}

// A cycle's outcome has two wrappings. The result form holds a single key, Ok or Err, while the
// recorder_last form has both cycle and error and sets the one that does not apply to null. The
// reader is stricter than the configuration's: a missing field or a short array is an error
// instead of a default, though an extra key is still skipped.
TEST(CycleRecords, ReportOrdersAndReads) {
  const CycleReport report{.started_ms = 1, .finished_ms = 2, .eligible = 3, .written = 2, .failed = 1};
  EXPECT_EQ(cycle_report_text(report), R"({"started_ms":1,"finished_ms":2,"eligible":3,"written":2,"failed":1})");
  EXPECT_EQ(types::write_json(cycle_report_to_value(report)),
            R"({"eligible":3,"failed":1,"finished_ms":2,"started_ms":1,"written":2})");
  EXPECT_EQ(cycle_result_text(report), R"({"Ok":{"started_ms":1,"finished_ms":2,"eligible":3,"written":2,"failed":1}})");
  EXPECT_EQ(types::write_json(cycle_result_to_value(std::string("boom"))), R"({"Err":"boom"})");
  // An error message may hold quotes of its own, which must be escaped for the text to stay valid
  // JSON.
  EXPECT_EQ(cycle_result_text(std::string("a \"b\"")), R"({"Err":"a \"b\""})");
  EXPECT_EQ(types::write_json(recorder_last_value(report)),
            R"({"cycle":{"eligible":3,"failed":1,"finished_ms":2,"started_ms":1,"written":2},"error":null})");
  EXPECT_EQ(types::write_json(recorder_last_value(std::string("x"))), R"({"cycle":null,"error":"x"})");

  struct Case {
    const char* text;
    std::expected<CycleReport, std::string> expected;
  };
  const Case cases[] = {
      {R"({"started_ms":1,"finished_ms":2,"eligible":3,"written":2,"failed":1,"more":0})", report},
      {"[1,2,3,2,1]", report},
      {R"({"started_ms":1,"finished_ms":2,"eligible":3,"written":2})", std::unexpected("missing field `failed`")},
      {"[1,2,3,2]", std::unexpected("invalid length 4, expected struct CycleReport with 5 elements")},
      {"null", std::unexpected("expected struct CycleReport")},
  };
  for (const auto& [text, expected] : cases) {
    expect_reads(text, expected, [](const boost::json::value& value) { return cycle_report_from_value(value); });
  }
}

// Fields without a value are written as null and not left out, so a consumer finds the same five
// keys in both statuses.
TEST(CycleRecords, StatusForms) {
  const RecorderStatus empty;
  EXPECT_EQ(recorder_status_text(empty),
            R"({"running":false,"owner":null,"last_cycle":null,"last_error":null,"progress":null})");
  // The report's numbers are all different so that two swapped fields would show; they are not
  // meant to add up. The progress pair is written as a two-element array.
  const RecorderStatus full{.running = true,
                            .owner = "app-7",
                            .last_cycle = CycleReport{1, 2, 3, 4, 5},
                            .last_error = "e",
                            .progress = std::pair<std::uint64_t, std::uint64_t>{2, 3}};
  EXPECT_EQ(recorder_status_text(full),
            R"({"running":true,"owner":"app-7","last_cycle":{"started_ms":1,"finished_ms":2,"eligible":3,)"
            R"("written":4,"failed":5},"last_error":"e","progress":[2,3]})");
  EXPECT_EQ(types::write_json(recorder_status_to_value(full)),
            R"({"last_cycle":{"eligible":3,"failed":5,"finished_ms":2,"started_ms":1,"written":4},)"
            R"("last_error":"e","owner":"app-7","progress":[2,3],"running":true})");
}

class StoredRecCfg : public db::testing::ReplayDb {};

// A missing row, a row of the wrong shape and broken JSON all read as nothing. What does read is
// bounded, not normalised: a stored concurrency of 1000 comes back as 64, not 8. "[1]" fails
// because the first position is enabled, which takes no integer.
TEST_F(StoredRecCfg, ReadsBoundOrNothing) {
  struct Case {
    const char* stored;  // nullptr: no row
    std::optional<RecCfg> expected;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},
      {R"({"enabled":true})", cfg_with([](RecCfg& c) { c.enabled = true; })},
      {R"({"interval_min":0,"concurrency":1000,"max_coins":0,"retention_days":9000})",
       cfg_with([](RecCfg& c) { c.interval_min = 1, c.concurrency = 64, c.max_coins = 1, c.retention_days = 3650; })},
      {R"({"interval_min":"5"})", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(stored ? stored : "no row");
    // Each case starts from an empty table, or a row left by the one before could answer for "no
    // row".
    db().exec("DELETE FROM settings");
    if (stored != nullptr) {
      ASSERT_TRUE(db::set_setting(conn(), recorder_setting, boost::json::parse(stored)));
    }
    EXPECT_EQ(stored_rec_cfg(conn()), expected);
  }
  // Raw SQL is needed here, since set_setting is handed parsed JSON and could not store broken
  // text.
  db().exec("INSERT OR REPLACE INTO settings(key,value) VALUES ('recorder','{not json')");
  EXPECT_EQ(stored_rec_cfg(conn()), std::nullopt);
}

}  // namespace
}  // namespace kestrune::bt::recorder_records_test
