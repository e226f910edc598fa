// The statistics page's reply: the figures of the filtered trades and passes, and the values its filters offer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/fwd.hpp>

#include "bt/review/trade_stats.hpp"

namespace kestrune::bt {

struct AppState;

// Distinct values over the whole journal, whatever the filters, in ascending byte order; no empty tag.
struct StatsOptions {
  std::vector<std::string> modes;
  std::vector<std::string> sides;
  std::vector<std::string> tfs;
  std::vector<std::string> tags;

  void serialize(types::JsonText& out) const;
  bool operator==(const StatsOptions&) const = default;
};

struct StatsReport {
  TradeStats stats;
  std::vector<GroupStat> groups;
  MissedStat no_trade;
  StatsOptions options;

  // Compact text in field order, for the desktop reply.
  void serialize(types::JsonText& out) const;
  std::string to_json() const;
};

// The remote reply's value: the same members, read back from the text form.
boost::json::value stats_report_to_value(const StatsReport& report);
boost::json::value stats_options_to_value(const StatsOptions& options);

// An absent or empty filter keeps every trade; a given one must equal the field byte for byte.
struct StatsFilters {
  std::optional<std::string> mode;
  std::optional<std::string> side;
  std::optional<std::string> tf;
  std::optional<std::string> tag;
  std::string group_by;
};

StatsOptions stats_options(std::span<const db::JournalTrade> trades);
// The passes are filtered by mode alone.
StatsReport stats_report(std::span<const db::JournalTrade> trades, std::span<const db::NoTradeItem> passes,
                         const StatsFilters& filters);

// Holds the database lock for the whole command, the computation included; answers a journal read's error.
std::expected<StatsReport, std::string> bt_get_stats(AppState& state, const StatsFilters& filters);

}  // namespace kestrune::bt
