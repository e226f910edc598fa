// The data card the trainer shows beside a Shitcoin session's chart: the price line with its 24-hour change, the
// leverage-stress score, findings, badges, the 22 graded value rows, the snapshot's warnings and the fixed notes
// on how the panel differs from the live tool. Pure: it reads a snapshot and allocates the card.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "bt/metrics/panel_texts.hpp"
#include "bt/metrics/stress.hpp"
#include "bt/snapshot/snapshot_result.hpp"

namespace kestrune::bt {

struct MetricRow {
  std::string label;
  std::string value;
  bool flag = false;
  Quality quality = Quality::derived;
  std::string note;
  void write(types::JsonText& out) const;  // {"label", "value", "flag", "quality", "note"}
  bool operator==(const MetricRow&) const = default;
};

struct CoinCard {
  bool available = false;
  std::optional<std::string> reason;
  std::string price;
  std::optional<QualityNote> price_quality;
  std::string change_24h;
  std::optional<bool> change_positive;
  std::optional<StressScore> score;
  std::vector<PanelBadge> badges;
  std::vector<PanelFlag> flags;
  std::vector<MetricRow> rows;
  std::vector<std::string> warnings;
  std::vector<std::string> quirks;
  std::vector<std::string> fixes;

  // The thirteen keys in this order, absent options as null: the panel command's answer.
  std::string to_json() const;
  // The same as a value, for a stored context; its keys then sort as every stored value's do.
  boost::json::object to_value() const;
};

// A card that says why there is none.
CoinCard refusal_card(std::string reason);

// Each row graded by the note of its key; a key without a note is derived with an empty note.
std::vector<MetricRow> collect_metrics_panel_rows(const std::vector<UnratedRow>& rows,
                                                  const std::map<std::string, QualityNote>& field_quality);

// Only the price line is rescaled by `price_scale`; `hide_ath` keeps the ATH price of a blind session hidden.
CoinCard build_metrics_panel(const SnapshotResult& snapshot, double price_scale, bool hide_ath);

}  // namespace kestrune::bt
