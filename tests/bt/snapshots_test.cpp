// The recorder's snapshots: their bytes, the ranges they build, pruning, counts and look-ups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include "bt/db/snapshots.hpp"
#include "db_fixture.hpp"

namespace kestrune::bt::db {
namespace {

using ::testing::HasSubstr;
using testing::answered;

constexpr std::int64_t t0 = 1'735'689'600'000;  // 2025-01-01

// Builds a bare zlib stream around any text, so the decoder can be given payloads that
// encode_snapshot would not write. The caller puts the format byte in front.
std::string zlib_of(std::string_view text) {
  // An upper bound for the buffer. compress2 replaces it with the length really written, and the
  // resize then cuts off the unused zero bytes.
  auto size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

// Fills the groups ls (1), oi (2) and mcap (8) but has no taker ratio, hence the mask 11 in the
// range tests.
const Data sample{.price = 1.25,
                  .open_interest_usd = 5e6,
                  .global_long_short_ratio = 1.1,
                  .top_trader_position_ratio = 0.9,
                  .oi_change_pct_24h = -2.5,
                  .funding_flip = "to_positive",
                  .ratio_extreme = "high",
                  .market_cap = 7e7,
                  .volume_spike_flag = true,
                  .composite_score = 61};

TEST(SnapshotCodec, DecodesEachFormAndNamesEachFault) {
  const auto encoded = encode_snapshot(sample);
  ASSERT_EQ(encoded.front(), '\x01');
  // Encoding does not keep these two fields, so a round trip returns the sample without them. A
  // plain JSON object does keep composite_score, as a case below shows.
  auto measured = sample;
  measured.volume_spike_flag.reset();
  measured.composite_score.reset();
  struct Case {
    std::string_view name;
    std::string bytes;
    std::expected<Data, std::string> want;
  };
  // After the format byte comes a compressed array whose positions stand for fields: [2,null,3]
  // sets the first and third and leaves the second empty, and a short array leaves the rest empty.
  // An object is accepted as plain text but not inside a stream. Bytes after a finished stream are
  // ignored. Cutting three bytes breaks into the four-byte checksum that ends a zlib stream, so it
  // counts as incomplete.
  const std::vector<Case> cases{
      {"encoded", encoded, measured},
      {"bytes after the stream", encoded + "tail", measured},
      {"a bare format byte", "\x01", std::unexpected("incomplete deflate stream")},
      {"a cut stream", encoded.substr(0, encoded.size() - 3), std::unexpected("incomplete deflate stream")},
      {"garbage", "\x01garbage", std::unexpected("corrupt deflate stream")},
      {"a stream of an object", "\x01" + zlib_of(R"({"price":1})"), std::unexpected("invalid type: map")},
      {"a stream of no JSON", "\x01" + zlib_of("[1,"), std::unexpected("invalid JSON")},
      {"a stream of a short array", "\x01" + zlib_of("[2,null,3]"), Data{.price = 2, .spot_volume_usd = 3}},
      {"a plain object", R"({"price":3,"composite_score":5})", Data{.price = 3, .composite_score = 5}},
      {"a plain array", "[4]", Data{.price = 4}},
      {"empty", "", std::unexpected("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decode_snapshot(c.bytes);
    if (c.want) {
      EXPECT_EQ(got, c.want);
    } else {
      // Stops here on an unexpected success, since error() may not be called on a result that
      // holds a value.
      ASSERT_FALSE(got.has_value());
      EXPECT_THAT(got.error(), HasSubstr(c.want.error()));
    }
  }
}

TEST(SnapshotCodec, MasksFromGroupsAndFromRecords) {
  // Names must match exactly, including case and spaces, and unknown ones are ignored. Bits are
  // combined, not added: taker twice with mcap gives 4 | 8 = 12, not 16.
  const std::vector<std::pair<std::vector<std::string>, SnapshotMask>> names{
      {{"ls", "oi", "OI", "x"}, 3}, {{}, 0}, {{"taker", "mcap", "taker"}, 12}, {{"Ls", " ls"}, 0}};
  for (const auto& [given, want] : names) {
    EXPECT_EQ(snapshot_mask(given), want) << ::testing::PrintToString(given);
  }
  // The ls group needs the global ratio and at least one top-trader ratio; oi needs both the open
  // interest and its change. What counts is that a value is present, so a zero or even a NaN sets
  // the bit.
  const std::vector<std::pair<Data, SnapshotMask>> records{
      {Data{}, 0},
      {Data{.global_long_short_ratio = 1}, 0},
      {Data{.global_long_short_ratio = 1, .top_trader_account_ratio = 1}, 1},
      {Data{.global_long_short_ratio = std::nan(""), .top_trader_position_ratio = 1}, 1},
      {Data{.open_interest_usd = 1}, 0},
      {Data{.open_interest_usd = 1, .oi_change_pct_24h = 0}, 2},
      {Data{.taker_buy_sell_ratio = 1, .market_cap = 0}, 12},
      {sample, 11},
  };
  for (const auto& [record, want] : records) {
    EXPECT_EQ(snapshot_mask_of(record), want);
  }
}

class Snapshots : public testing::ReplayDb {
protected:
  // The default record has mask 11. A failed store is reported here, but the ASSERT returns from
  // this helper alone.
  void store(std::string_view symbol, std::int64_t ts, const Data& data = sample) {
    const auto stored = store_snapshot(conn(), symbol, ts, data);
    ASSERT_TRUE(stored) << stored.error();
  }
  // Writes a range with no snapshots behind it, which lets a test choose bounds and mask freely.
  // The symbol goes into the SQL unescaped, so it must not contain a quote.
  void add_range(std::string_view symbol, SnapshotMask mask, std::int64_t start, std::int64_t end) {
    db().exec(fmt::format("INSERT INTO snapshot_ranges VALUES ('{}',{},{},{})", symbol, mask, start, end));
  }
  // Sorted by symbol, mask and start, so expected lists must be written in that order: mask 8
  // comes before mask 11 even if its range started later.
  std::vector<std::tuple<std::string, SnapshotMask, std::int64_t, std::int64_t>> ranges() {
    SQLite::Statement query(db(), "SELECT symbol,mask,start_ts,end_ts FROM snapshot_ranges ORDER BY 1,2,3");
    std::vector<std::tuple<std::string, SnapshotMask, std::int64_t, std::int64_t>> out;
    while (query.executeStep()) {
      out.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64(),
                       query.getColumn(3).getInt64());
    }
    return out;
  }
};

TEST_F(Snapshots, RangesGrowWithinTwentyMinutes) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::int64_t, Data>> stores;
    std::vector<std::tuple<std::string, SnapshotMask, std::int64_t, std::int64_t>> want;
  };
  // In the first case the third snapshot comes 1,200,000 ms after the second and still joins; the
  // fourth comes 1,200,001 ms after the third and opens a new range. A changed mask opens one even
  // after five minutes, because a range promises the same groups throughout.
  const std::vector<Case> cases{
      {"one run, then a pause past 20 minutes",
       {{t0, sample}, {t0 + 300'000, sample}, {t0 + 1'500'000, sample}, {t0 + 2'700'001, sample}},
       {{"AAA", 11, t0, t0 + 1'500'000}, {"AAA", 11, t0 + 2'700'001, t0 + 2'700'001}}},
      {"exactly 20 minutes joins", {{t0, sample}, {t0 + 1'200'000, sample}}, {{"AAA", 11, t0, t0 + 1'200'000}}},
      {"a snapshot inside a range leaves it", {{t0, sample}, {t0 + 600'000, sample}, {t0 + 300'000, sample}},
       {{"AAA", 11, t0, t0 + 600'000}}},
      {"a changed mask starts its own range", {{t0, sample}, {t0 + 300'000, Data{.market_cap = 1}}},
       {{"AAA", 8, t0 + 300'000, t0 + 300'000}, {"AAA", 11, t0, t0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts at t0 with the same symbol, so a range left over would be extended by the
    // next case.
    db().exec("DELETE FROM snapshots; DELETE FROM snapshot_ranges");
    for (const auto& [ts, data] : c.stores) {
      store("AAA", ts, data);
    }
    EXPECT_EQ(ranges(), c.want);
  }
}

TEST_F(Snapshots, TheSecondStoreOfAnInstantIsKept) {
  store("AAA", t0, Data{.price = 1});
  store("AAA", t0, Data{.price = 2});
  // An age of 0 accepts a snapshot of exactly this instant and no other.
  EXPECT_EQ(answered(load_snapshot_at(conn(), "AAA", t0, 0)), (Snapshot{t0, Data{.price = 2}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 1);
}

// A snapshot matches when it is not later than the asked time and its age does not exceed the
// limit, both ends included. BBB's later snapshot must not be returned for AAA.
TEST_F(Snapshots, LooksUpTheNewestWithinTheAge) {
  store("AAA", t0, Data{.price = 1});
  store("AAA", t0 + 300'000, Data{.price = 2});
  store("BBB", t0 + 400'000, Data{.price = 3});
  struct Case {
    std::int64_t t;
    std::int64_t max_age;
    std::optional<Snapshot> want;
  };
  // At t0 + 299,999 the snapshot of t0 is 299,999 ms old: a limit of that size finds it, one
  // millisecond less does not. The last case asks before the first snapshot, and no age limit
  // makes a later one acceptable.
  const std::vector<Case> cases{
      {t0 + 300'000, 0, Snapshot{t0 + 300'000, Data{.price = 2}}},
      {t0 + 300'001, 0, std::nullopt},
      {t0 + 299'999, 299'999, Snapshot{t0, Data{.price = 1}}},
      {t0 + 299'999, 299'998, std::nullopt},
      {t0 + 900'000, 600'000, Snapshot{t0 + 300'000, Data{.price = 2}}},
      {t0 - 1, 1'000'000, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answered(load_snapshot_at(conn(), "AAA", c.t, c.max_age)), c.want) << c.t - t0 << " " << c.max_age;
  }
}

TEST_F(Snapshots, ReadsStoredTextAndFailsOnTheRowItFinds) {
  store("AAA", t0, Data{.price = 1});
  // The doubled braces are fmt's escape for single ones; the stored value is a plain JSON object
  // in a text column value.
  db().exec(fmt::format("INSERT INTO snapshots VALUES ('TXT',{},0,'{{\"price\":5}}')", t0));
  db().exec(fmt::format("INSERT INTO snapshots VALUES ('AAA',{},0,X'0167617262616765')", t0 + 1));
  db().exec(fmt::format("INSERT INTO snapshots VALUES ('NUM',{},0,7)", t0));
  EXPECT_EQ(answered(load_snapshot_at(conn(), "TXT", t0, 0)), (Snapshot{t0, Data{.price = 5}}));
  // The good snapshot of t0 is within the age of 10 too, but the look-up must report the corrupt
  // newest row and not fall back to an older one.
  const auto corrupt = load_snapshot_at(conn(), "AAA", t0 + 1, 10);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error(), "corrupt deflate stream");
  // A number in the payload column is an error as well, not a missing snapshot.
  EXPECT_FALSE(load_snapshot_at(conn(), "NUM", t0, 0));
}

// The cutoff itself is kept: rows and ranges that end before it go, and a range reaching across it
// has its start moved up to it.
TEST_F(Snapshots, PrunesBeforeTheCutoff) {
  using Ranges = std::vector<std::tuple<std::string, SnapshotMask, std::int64_t, std::int64_t>>;
  const std::int64_t cut = t0 + 10'000'000;
  struct Case {
    std::string_view name;
    Ranges given;
    Ranges want;
  };
  // Moving starts can give two ranges of one symbol and mask the same start. They must then become
  // one with the later end, as with cut + 50 and cut + 90, whichever came first; otherwise
  // recorded time would be lost.
  const std::vector<Case> cases{
      {"ended before, ending at, across, after",
       {{"A", 1, t0, cut - 1}, {"A", 1, t0 + 1, cut}, {"B", 1, t0, cut + 5}, {"C", 1, cut + 1, cut + 9}},
       {{"A", 1, cut, cut}, {"B", 1, cut, cut + 5}, {"C", 1, cut + 1, cut + 9}}},
      {"two across the cutoff become the one ending last", {{"A", 1, t0, cut + 50}, {"A", 1, t0 + 5, cut + 90}},
       {{"A", 1, cut, cut + 90}}},
      {"one across and one starting there", {{"A", 1, t0, cut + 90}, {"A", 1, cut, cut + 50}},
       {{"A", 1, cut, cut + 90}}},
      {"other masks are other ranges", {{"A", 1, t0, cut + 50}, {"A", 2, t0 + 5, cut + 90}},
       {{"A", 1, cut, cut + 50}, {"A", 2, cut, cut + 90}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM snapshots; DELETE FROM snapshot_ranges");
    for (const auto& [symbol, mask, start, end] : c.given) {
      add_range(symbol, mask, start, end);
    }
    store("S", cut - 1);
    store("S", cut);
    // The two stores above also created ranges for S, which would show up in the comparison with
    // the expected list.
    db().exec("DELETE FROM snapshot_ranges WHERE symbol='S'");
    ASSERT_TRUE(prune_snapshots(conn(), cut));
    EXPECT_EQ(ranges(), c.want);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM snapshots WHERE ts={}", cut)), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 1);
  }
}

TEST_F(Snapshots, AFailedStepLeavesTheTablesAsTheyWere) {
  store("AAA", t0);
  const auto before = ranges();
  // Makes each UPDATE of the ranges fail while inserts and deletes still work, so the fault
  // strikes in the middle of a store or a prune.
  db().exec("CREATE TEMP TRIGGER no_update BEFORE UPDATE ON main.snapshot_ranges BEGIN SELECT RAISE(ABORT, "
            "'injected fault'); END");
  const auto extended = store_snapshot(conn(), "AAA", t0 + 300'000, sample);
  ASSERT_FALSE(extended);
  EXPECT_THAT(extended.error(), HasSubstr("injected fault"));
  // AAA's range ends before the cutoff and would just be deleted. This one reaches across it, so
  // pruning has to update its start and runs into the trigger.
  add_range("Z", 1, t0 - 5, t0 + 5);
  const auto pruned = prune_snapshots(conn(), t0 + 1);
  ASSERT_FALSE(pruned);
  // Still one row: the failed store's new snapshot is gone, and the old one, which lies before the
  // prune's cutoff, is back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 1);
  db().exec("DELETE FROM snapshot_ranges WHERE symbol='Z'");
  EXPECT_EQ(ranges(), before);
}

// The range look-up reads a view whose end fails to compute; a new range written in spite of it could replace a
// longer range of the same start.
TEST_F(Snapshots, AFailedRangeLookupStoresNothing) {
  store("AAA", t0);
  db().exec("ALTER TABLE snapshot_ranges RENAME TO ranges_kept");
  // Appending x to the number makes invalid JSON, so SQLite raises an error as soon as the end is
  // computed.
  db().exec("CREATE VIEW snapshot_ranges AS SELECT symbol, mask, start_ts, json(end_ts || 'x') AS end_ts "
            "FROM ranges_kept");
  // A view takes no inserts by itself. Without this trigger the range insert would fail on its
  // own, and the test would pass even if the look-up's error were ignored.
  db().exec("CREATE TRIGGER ranges_in INSTEAD OF INSERT ON snapshot_ranges BEGIN INSERT OR REPLACE INTO ranges_kept "
            "VALUES (NEW.symbol, NEW.mask, NEW.start_ts, NEW.end_ts); END");
  const auto stored = store_snapshot(conn(), "AAA", t0 + 300'000, sample);
  ASSERT_FALSE(stored);
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ranges_kept"), 1);
}

TEST_F(Snapshots, CountsWhatIsStored) {
  EXPECT_EQ(answered(snapshot_stats(conn())).to_json(), R"({"snapshots":0,"coins":0,"first_ts":null,"last_ts":null})");
  store("BBB", t0 + 5);
  store("AAA", t0);
  store("AAA", t0 + 9);
  // Three snapshots of two symbols; the first and last times are taken over all symbols, not in
  // order of storing.
  EXPECT_EQ(answered(snapshot_stats(conn())), (SnapshotStats{3, 2, t0, t0 + 9}));
}

TEST_F(Snapshots, ListsTheRangesHoldingTheWantedGroups) {
  // The second range starts exactly 20 minutes after the first ends, the third 1,200,001 ms after
  // the second ends, so the first two join and the third stays apart.
  add_range("A", 3, t0, t0 + 100);
  add_range("A", 1, t0 + 1'200'100, t0 + 1'300'000);
  add_range("A", 1, t0 + 2'500'001, t0 + 2'600'000);
  add_range("B", 8, t0, t0 + 10);
  add_range("B", 2, t0 + 50, t0 + 60);
  using Map = std::map<std::string, std::vector<SnapshotRange>>;
  // A range qualifies when its mask contains every wanted bit, so mask 3 serves both 1 and 2.
  // Joining happens after that choice and across different masks: with 0 wanted, B's ranges of
  // mask 8 and 2 become one from t0 to t0 + 60.
  const std::vector<std::pair<SnapshotMask, Map>> cases{
      {1,
       Map{{"A", {{t0, t0 + 1'300'000}, {t0 + 2'500'001, t0 + 2'600'000}}}}},
      {2, Map{{"A", {{t0, t0 + 100}}}, {"B", {{t0 + 50, t0 + 60}}}}},
      {0, Map{{"A", {{t0, t0 + 1'300'000}, {t0 + 2'500'001, t0 + 2'600'000}}}, {"B", {{t0, t0 + 60}}}}},
      {4, Map{}},
  };
  for (const auto& [wanted, want] : cases) {
    EXPECT_EQ(answered(load_snapshot_ranges(conn(), wanted)), want) << wanted;
  }
}

}  // namespace
}  // namespace kestrune::bt::db
