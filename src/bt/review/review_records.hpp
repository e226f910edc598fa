// The review's records: every finished trade joined with its session, and every pass, as the review export reads
// them from the journal. The markdown report and the JSON document are both built from these two lists.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "bt/data.hpp"

namespace kestrune::bt {

namespace db {
struct Connection;
}  // namespace db

struct ReviewTrade {
  std::int64_t id = 0;
  std::int64_t plan_ms = 0;  // the session's plan cursor, else its start
  std::string mode;
  std::string symbol;
  std::string side;
  std::string tf;
  std::string tag;
  std::string note;  // the plan's
  bool blind = false;
  double net_r = 0;
  double net_usd = 0;
  double pct_account = 0;
  double fees_usd = 0;
  double funding_usd = 0;
  std::optional<double> mfe_r;
  std::optional<double> mae_r;
  std::string close_reason;
  std::optional<std::int64_t> hold_min;  // from the plan to the close
  std::int64_t decision_bars = 0;
  bool entry_market = false;  // the first entry had no price
  bool entry2_planned = false;
  bool entry2_filled = false;
  bool be = false;  // the stop moves to breakeven after TP1
  std::uint64_t n_tps = 0;
  std::optional<double> planned_rr1;
  std::optional<double> planned_rr_weighted;
  std::optional<double> stop_pct;
  std::array<bool, 3> tp_hit{};
  bool stopped = false;
  bool sl_then_tp1 = false;
  std::optional<double> r_without_entry2;
  std::uint64_t manual_closes = 0;
  std::uint64_t sl_moves = 0;
  boost::json::value plan;    // null when the stored text does not parse
  boost::json::value events;  // null when the stored text does not parse
  std::optional<boost::json::value> context;

  boost::json::value serialize() const;
  bool operator==(const ReviewTrade&) const = default;
};

struct ReviewPass {
  std::int64_t id = 0;  // the session's
  std::int64_t plan_ms = 0;
  std::string mode;
  std::string symbol;
  std::string tf;
  std::int64_t decision_bars = 0;
  bool missed = false;  // a basic trade hit all its targets
  double best_r = 0;
  double long_r = 0;
  double short_r = 0;
  std::optional<boost::json::value> context;

  boost::json::value serialize() const;
  bool operator==(const ReviewPass&) const = default;
};

struct ReviewRows {
  std::vector<ReviewTrade> trades;  // by plan time, then trade id
  std::vector<ReviewPass> passes;   // by session id
};

// Fills the fields read from the trade's plan, log and context (note, entry style, breakeven, targets, geometry,
// interventions) once those three are set.
void derive_trade_fields(ReviewTrade& trade);

// Reads only; the caller holds the database lock. A row that does not read fails the whole call; stored JSON
// that does not parse never does (a pass without a readable result is left out).
std::expected<ReviewRows, std::string> load_review_rows(db::Connection& conn);

// The market record the data panel showed at the decision, when the trade's context carries a readable one.
std::optional<Data> session_market_data(const ReviewTrade& trade);

// The document: generated_ms, notes, trades and passes; written with write_json, keys sorted at every level.
boost::json::value review_json(const std::vector<ReviewTrade>& trades, const std::vector<ReviewPass>& passes,
                               std::int64_t generated_ms);

}  // namespace kestrune::bt
