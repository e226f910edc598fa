/*
 * Answers a statistics request by turning the journal's trades and passes into one report and
 * writing it out. bt_get_stats loads both lists in one database step and hands them to
 * stats_report, which filters them and passes the survivors to the aggregating functions of
 * trade_stats.hpp. The finished report is written as text by serialize, and the value form is
 * parsed from that same text. Nothing is kept between calls.
 */
#include "bt/review/stats_report.hpp"

#include <algorithm>
#include <set>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "bt/state/app_state.hpp"
#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

bool keeps(const std::optional<std::string>& filter, const std::string& field) {
  return !filter || filter->empty() || *filter == field;
}

// The set holds views into the trades' own strings, so no text is copied while duplicates are
// dropped. The return line makes the owning copies, in the set's sorted order, while the trades
// are still alive.
std::vector<std::string> distinct(std::span<const db::JournalTrade> trades,
                                  const std::string db::JournalTrade::*field) {
  std::set<std::string_view> seen;
  for (const auto& trade : trades) {
    seen.insert(trade.*field);
  }
  return {seen.begin(), seen.end()};
}

void write_texts(types::JsonText& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const auto& text : texts) {
    out.str(text);
  }
  out.end_array();
}

// Works for a record with a serialize method. boost::json::parse throws on malformed text, so
// serialize has to emit one complete JSON document.
boost::json::value value_of(const auto& record) {
  types::JsonText out;
  record.serialize(out);
  return boost::json::parse(out.text());
}

}  // namespace

void StatsOptions::serialize(types::JsonText& out) const {
  out.begin_object().key("modes");
  write_texts(out, modes);
  out.key("sides");
  write_texts(out, sides);
  out.key("tfs");
  write_texts(out, tfs);
  out.key("tags");
  write_texts(out, tags);
  out.end_object();
}

void StatsReport::serialize(types::JsonText& out) const {
  out.begin_object().key("stats");
  stats.write(out);
  out.key("groups").begin_array();
  for (const auto& group : groups) {
    group.write(out);
  }
  out.end_array().key("no_trade");
  no_trade.write(out);
  out.key("options");
  options.serialize(out);
  out.end_object();
}

std::string StatsReport::to_json() const {
  types::JsonText out;
  serialize(out);
  return out.take();
}

boost::json::value stats_report_to_value(const StatsReport& report) { return value_of(report); }
boost::json::value stats_options_to_value(const StatsOptions& options) { return value_of(options); }

StatsOptions stats_options(std::span<const db::JournalTrade> trades) {
  using T = db::JournalTrade;
  StatsOptions options{.modes = distinct(trades, &T::mode), .sides = distinct(trades, &T::side),
                       .tfs = distinct(trades, &T::tf), .tags = distinct(trades, &T::tag)};
  // An empty filter means "keep all", so an empty tag offered as a choice could not select the
  // untagged trades.
  std::erase(options.tags, std::string());
  return options;
}

StatsReport stats_report(std::span<const db::JournalTrade> trades, std::span<const db::NoTradeItem> passes,
                         const StatsFilters& filters) {
  std::vector<db::JournalTrade> kept;
  // An empty field fails keeps exactly when that filter is present and not empty, so this asks
  // whether any of the four filters is active. Without one, the trades are used in place and not
  // copied.
  const bool filtered = !keeps(filters.mode, "") || !keeps(filters.side, "") || !keeps(filters.tf, "") ||
                        !keeps(filters.tag, "");
  if (filtered) {
    for (const auto& trade : trades) {
      if (keeps(filters.mode, trade.mode) && keeps(filters.side, trade.side) && keeps(filters.tf, trade.tf) &&
          keeps(filters.tag, trade.tag)) {
        kept.push_back(trade);
      }
    }
  }
  // The span may view kept, so kept has to stay alive and unchanged until the report is built
  // below.
  const std::span<const db::JournalTrade> chosen = filtered ? std::span<const db::JournalTrade>(kept) : trades;
  std::vector<db::NoTradeItem> kept_passes;
  for (const auto& pass : passes) {
    if (keeps(filters.mode, pass.mode)) {
      kept_passes.push_back(pass);
    }
  }
  // Totals and groups come from the same chosen trades, so the group counts add up to stats.count.
  // The options come from the unfiltered trades, so picking one filter value does not remove the
  // others from the list.
  return {.stats = trade_stats(chosen), .groups = group_trade_stats(chosen, filters.group_by),
          .no_trade = no_trade_summary(kept_passes), .options = stats_options(trades)};
}

std::expected<StatsReport, std::string> bt_get_stats(AppState& state, const StatsFilters& filters) {
  return state.db->step([&](db::Connection& conn) -> std::expected<StatsReport, std::string> {
    auto trades = db::load_journal_trades(conn);
    if (!trades) {
      return std::unexpected(trades.error());
    }
    auto passes = db::load_no_trade_results(conn);
    if (!passes) {
      return std::unexpected(passes.error());
    }
    return stats_report(*trades, *passes, filters);
  });
}

}  // namespace kestrune::bt
