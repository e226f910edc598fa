// What the recorder commands answer: the configuration in effect, the status of the shared lock and the
// snapshot counts.
#pragma once

#include <string>

#include <boost/json/value.hpp>

#include "bt/db/snapshots.hpp"
#include "bt/recorder/cycle_records.hpp"
#include "bt/recorder/rec_cfg.hpp"

namespace kestrune::bt {

boost::json::value snapshot_stats_to_value(const db::SnapshotStats& stats);

struct RecorderInfo {
  RecCfg cfg;
  RecorderStatus status;
  db::SnapshotStats stats;

  boost::json::value to_value() const;  // keys in ascending order at every level
  std::string to_json() const;          // keys in declared order at every level
  bool operator==(const RecorderInfo&) const = default;
};

}  // namespace kestrune::bt
