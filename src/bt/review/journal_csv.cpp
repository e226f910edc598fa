/*
 * Renders trades and sessions as CSV text. A CsvLine appends one record cell by cell straight into
 * the output string, choosing the text form by the method called, while the header is written
 * first as a literal. Nothing ties a header name to its cell except position, so a column has to
 * be added, moved or removed in the header and in the chain of calls together.
 */
#include "bt/review/journal_csv.hpp"

#include <SQLiteCpp/Statement.h>

#include "bt/db/guard.hpp"
#include "bt/db/rows.hpp"
#include "bt/review/utc_texts.hpp"
#include "readers/csv_field.hpp"
#include "types/display_f64.hpp"

namespace kestrune::bt {
namespace {

// Appends cells with the commas between them; end_line closes the record.
class CsvLine {
public:
  // One object serves one record: first_ is not reset by end_line, so reusing it would start the
  // next record with a comma. The string must outlive the object.
  explicit CsvLine(std::string& out) : out_(out) {}
  CsvLine& integer(std::int64_t value) { return cell(std::to_string(value)); }
  CsvLine& flag(bool value) { return cell(value ? "1" : "0"); }
  CsvLine& number(double value) { return cell(types::display_f64(value)); }
  // An absent value still writes an empty cell, which keeps the later columns in place.
  CsvLine& number(const std::optional<double>& value) { return cell(value ? types::display_f64(*value) : ""); }
  CsvLine& time(std::int64_t ms) { return cell(utc_iso_seconds(ms)); }
  CsvLine& time(const std::optional<std::int64_t>& ms) { return cell(ms ? utc_iso_seconds(*ms) : ""); }
  // Only free text goes through csv_field; the other cells are written as formatted.
  CsvLine& text(std::string_view value) { return cell(readers::csv_field(value)); }
  void end_line() { out_ += '\n'; }

private:
  CsvLine& cell(std::string_view text) {
    // The comma goes before each cell but the first, so a record has no trailing comma.
    if (!first_) {
      out_ += ',';
    }
    first_ = false;
    out_ += text;
    return *this;
  }

  std::string& out_;
  bool first_ = true;
};

}  // namespace

std::string export_trades_csv(std::span<const db::JournalTrade> trades) {
  std::string out =
      "id,session_id,logged_at,mode,symbol,side,planned_tf,tag,entry1_filled,entry2_planned,entry2_filled,"
      "tp1_planned,tp1_hit,tp2_planned,tp2_hit,tp3_planned,tp3_hit,net_r,net_usd,pct_account,gross_usd,fees_usd,"
      "funding_usd,mfe_r,mae_r,close_reason,closed_at,stopped,sl_then_tp1,r_without_entry2,decision_bars\n";
  // The chain writes 31 cells in header order. For targets, planned and hit alternate: TP1
  // planned, TP1 hit, TP2 planned and so on.
  for (const auto& t : trades) {
    CsvLine line(out);
    line.integer(t.id).integer(t.session_id).time(t.created_ms).text(t.mode).text(t.symbol).text(t.side);
    line.text(t.tf).text(t.tag).flag(t.entry1_filled).flag(t.entry2_planned).flag(t.entry2_filled);
    line.flag(t.tp1_planned).flag(t.tp1_hit).flag(t.tp2_planned).flag(t.tp2_hit).flag(t.tp3_planned);
    line.flag(t.tp3_hit).number(t.net_r).number(t.net_usd).number(t.pct_account).number(t.gross_usd);
    line.number(t.fees_usd).number(t.funding_usd).number(t.mfe_r).number(t.mae_r).text(t.close_reason);
    line.time(t.closed_ms).flag(t.stopped).flag(t.sl_then_tp1).number(t.r_without_entry2);
    line.integer(t.decision_bars).end_line();
  }
  return out;
}

std::expected<std::string, std::string> export_sessions_csv(db::Connection& conn) {
  return db::guarded(conn, [&] {
    // The numbers passed to the column readers below are positions in this SELECT, counted from 0,
    // so its order must match them as well as the header. COALESCE makes the last column text even
    // where no_trade_json is null.
    auto& query = conn.statements().get(
        "SELECT id,created_ms,mode,symbol,source,start_ms,plan_cursor_ms,plan_tf,blind,price_scale,time_offset_s,"
        "decision,decision_bars,COALESCE(no_trade_json,'') FROM sessions ORDER BY id");
    std::string out =
        "id,logged_at,mode,symbol,source,start_at,plan_at,planned_tf,blind,price_scale,time_offset_s,decision,"
        "decision_bars,no_trade_result_json\n";
    while (query.executeStep()) {
      CsvLine line(out);
      line.integer(db::column_i64(query, 0)).time(db::column_i64(query, 1)).text(db::column_text(query, 2));
      line.text(db::column_text(query, 3)).text(db::column_text(query, 4)).time(db::column_i64(query, 5));
      // plan_cursor_ms is the one column read as optional; without it plan_at is left empty.
      line.time(db::column_optional_i64(query, 6)).text(db::column_text(query, 7)).integer(db::column_i64(query, 8));
      line.number(db::column_f64(query, 9)).integer(db::column_i64(query, 10)).text(db::column_text(query, 11));
      line.integer(db::column_i64(query, 12)).text(db::column_text(query, 13)).end_line();
    }
    return out;
  });
}

}  // namespace kestrune::bt
