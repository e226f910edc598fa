/*
 * Checks the text of the journal's two CSV exports and the UTC time texts used beside them. Trades
 * are exported from records held in memory, while sessions are first saved through the journal and
 * then read back from the database. Trade lines are cut into raw cells and compared by position,
 * so those tests depend on the column order of the header; the session export is compared as one
 * whole text.
 */
#include "bt/review/journal_csv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bt/review/utc_texts.hpp"
#include "db_fixture.hpp"

namespace kestrune::bt {
namespace {

// The tests below pick cells by position in this list, counted from 0: 7 is tag, 17 is net_r and
// 23 is mfe_r. A column added before one of them shifts those numbers.
constexpr std::string_view trades_header =
    "id,session_id,logged_at,mode,symbol,side,planned_tf,tag,entry1_filled,entry2_planned,entry2_filled,"
    "tp1_planned,tp1_hit,tp2_planned,tp2_hit,tp3_planned,tp3_hit,net_r,net_usd,pct_account,gross_usd,fees_usd,"
    "funding_usd,mfe_r,mae_r,close_reason,closed_at,stopped,sl_then_tp1,r_without_entry2,decision_bars\n";
constexpr std::string_view sessions_header =
    "id,logged_at,mode,symbol,source,start_at,plan_at,planned_tf,blind,price_scale,time_offset_s,decision,"
    "decision_bars,no_trade_result_json\n";

// The cells of a one-line export, split on commas outside quotes.
std::vector<std::string> cells_of(const std::string& csv, std::string_view header) {
  // Starting with one empty cell makes n separating commas give n + 1 cells, empty ones included.
  std::vector<std::string> cells(1);
  bool quoted = false;
  // Cuts off the header and the final line feed. The export must therefore begin with exactly this
  // header; line feeds inside a quoted cell are kept.
  for (const char c : csv.substr(header.size(), csv.size() - header.size() - 1)) {
    // A doubled quote flips the state twice and so leaves it unchanged. Quotes stay in the cell,
    // which is why expected cells are written in their escaped form.
    if (c == '"') {
      quoted = !quoted;
    }
    if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// Times round down, also before 1970: -1 ms is 23:59:59 of the day before, and 22:13:20 becomes
// 22:13 in minutes. Years from -32767 to 32767 can be written; one millisecond below that range,
// or an extreme int64, gives an empty text in all three forms.
TEST(JournalCsv, UtcTexts) {
  const struct {
    std::int64_t ms;
    std::string iso;
    std::string minutes;
    std::string stamp;
  } cases[] = {
      {-1, "1969-12-31T23:59:59Z", "1969-12-31 23:59", "19691231-235959"},
      {1700000000000, "2023-11-14T22:13:20Z", "2023-11-14 22:13", "20231114-221320"},
      {0, "1970-01-01T00:00:00Z", "1970-01-01 00:00", "19700101-000000"},
      {-1096193779200000, "-32767-01-01T00:00:00Z", "-32767-01-01 00:00", "-32767" "0101-000000"},
      {-1096193779200001, "", "", ""},
      {971890963199999, "32767-12-31T23:59:59Z", "32767-12-31 23:59", "32767" "1231-235959"},
      {std::numeric_limits<std::int64_t>::max(), "", "", ""},
      {std::numeric_limits<std::int64_t>::min(), "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utc_iso_seconds(c.ms), c.iso) << c.ms;
    EXPECT_EQ(utc_minutes(c.ms), c.minutes) << c.ms;
    EXPECT_EQ(utc_file_stamp(c.ms), c.stamp) << c.ms;
  }
}

TEST(JournalCsv, AnEmptyJournalIsTheHeaderAlone) {
  EXPECT_EQ(export_trades_csv({}), trades_header);
}

TEST(JournalCsv, TradeCells) {
  // The flags not named here must come out as 0 and the unset optionals as empty cells. closed_ms
  // = -1 is a real time, not a sign for "still open".
  const db::JournalTrade base{.id = 7, .session_id = 3, .created_ms = 1700000000000, .mode = "majors",
                              .symbol = "BTCUSDT", .side = "long", .tf = "1h", .tag = "a,b", .entry1_filled = true,
                              .tp2_hit = true, .net_r = 1.0, .net_usd = -0.25, .pct_account = 0.1, .gross_usd = 1e21,
                              .fees_usd = 1e-7, .funding_usd = -0.0, .close_reason = R"(say "stop")",
                              .closed_ms = -1, .stopped = true, .decision_bars = 12};
  const auto cells = cells_of(export_trades_csv(std::vector{base}), trades_header);
  // Floats are written without an exponent or a trailing ".0": 1e21 gets all its digits, 1e-7
  // becomes 0.0000001 and 1.0 becomes 1. Negative zero keeps its sign.
  EXPECT_EQ(cells, (std::vector<std::string>{"7", "3", "2023-11-14T22:13:20Z", "majors", "BTCUSDT", "long", "1h",
                                             "\"a,b\"", "1", "0", "0", "0", "0", "0", "1", "0", "0", "1", "-0.25",
                                             "0.1", "1000000000000000000000", "0.0000001", "-0", "", "",
                                             R"("say ""stop""")", "1969-12-31T23:59:59Z", "1", "0", "", "12"}));

  // A line feed or a quote makes a cell quoted, but a lone carriage return does not. A tag of one
  // quote becomes four: two around the cell and the doubled one inside.
  const struct {
    std::string tag;
    std::string cell;
  } texts[] = {{"line\nfeed", "\"line\nfeed\""}, {"lone\rreturn", "lone\rreturn"}, {"", ""}, {"\"", "\"\"\"\""}};
  for (const auto& t : texts) {
    auto trade = base;
    trade.tag = t.tag;
    EXPECT_EQ(cells_of(export_trades_csv(std::vector{trade}), trades_header)[7], t.cell);
  }
  const struct {
    double value;
    std::string cell;
  } floats[] = {{std::nan(""), "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}, {-1.5, "-1.5"}, {2.0, "2"}};
  // The same value goes into net_r and into the optional mfe_r, as both must be written alike.
  for (const auto& f : floats) {
    auto trade = base;
    trade.net_r = f.value;
    trade.mfe_r = f.value;
    const auto line = cells_of(export_trades_csv(std::vector{trade}), trades_header);
    EXPECT_EQ(line[17], f.cell);
    EXPECT_EQ(line[23], f.cell);
  }
}

class SessionsCsv : public db::testing::ReplayDb {};

TEST_F(SessionsCsv, PassesCarryTheirResultTradesNone) {
  EXPECT_EQ(db::testing::answered(export_sessions_csv(conn())), sessions_header);
  db::JournalSession pass{.created_ms = 1700000000000, .mode = "shitcoins", .symbol = "ABCUSDT", .source = "bitunix",
                          .start_ms = 0, .plan_tf = "15m", .blind = true, .price_scale = 2.5, .time_offset_s = -86400,
                          .decision = "no_trade", .decision_bars = 4};
  // The result is exported as it was stored: 1.0 stays 1.0, and only the CSV quoting doubles its
  // quotes.
  ASSERT_TRUE(db::save_session(conn(), pass, std::string(R"({"best_r":1.0,"missed":false})")));
  db::JournalSession traded = pass;
  traded.decision = "trade";
  // One minute after the epoch, so plan_at reads 00:01:00; the pass has no plan time and leaves
  // that cell empty.
  traded.plan_cursor_ms = 60000;
  traded.blind = false;
  ASSERT_TRUE(db::save_trade(conn(), traded, db::JournalTrade{}, "{}", "[]"));
  // Sets a whole number directly in the table, which must be exported as 3 without a fraction.
  db().exec("UPDATE sessions SET price_scale=3 WHERE id=2");
  EXPECT_EQ(db::testing::answered(export_sessions_csv(conn())),
            std::string(sessions_header) +
                "1,2023-11-14T22:13:20Z,shitcoins,ABCUSDT,bitunix,1970-01-01T00:00:00Z,,15m,1,2.5,-86400,no_trade,4,"
                R"("{""best_r"":1.0,""missed"":false}")"
                "\n"
                "2,2023-11-14T22:13:20Z,shitcoins,ABCUSDT,bitunix,1970-01-01T00:00:00Z,1970-01-01T00:01:00Z,15m,0,3,"
                "-86400,trade,4,\n");
  // A blob in a text column fails the entire export instead of skipping the row or leaving its
  // cell empty.
  db().exec("UPDATE sessions SET mode=x'ff' WHERE id=2");
  EXPECT_FALSE(export_sessions_csv(conn()));
}

}  // namespace
}  // namespace kestrune::bt
