/*
 * Turns the recorder's answer into JSON along two separate routes, a value tree in to_value and
 * streamed text in to_json, so a new field has to be added to both.
 */
#include "bt/recorder/recorder_info.hpp"

#include <boost/json/object.hpp>

#include "types/json_write.hpp"

namespace kestrune::bt {
namespace {

// A missing timestamp keeps its key and holds null, so the object has the same four keys either
// way.
boost::json::value or_null(const std::optional<std::int64_t>& value) {
  return value ? boost::json::value(*value) : boost::json::value(nullptr);
}

}  // namespace

boost::json::value snapshot_stats_to_value(const db::SnapshotStats& stats) {
  return boost::json::object{{"snapshots", stats.snapshots},
                             {"coins", stats.coins},
                             {"first_ts", or_null(stats.first_ts)},
                             {"last_ts", or_null(stats.last_ts)}};
}

boost::json::value RecorderInfo::to_value() const {
  return boost::json::object{
      {"cfg", rec_cfg_to_value(cfg)}, {"status", recorder_status_to_value(status)}, {"stats", snapshot_stats_to_value(stats)}};
}

std::string RecorderInfo::to_json() const {
  types::JsonText json;
  // Each part arrives as finished JSON text, hence raw() rather than a quoted string.
  json.begin_object()
      .key("cfg").raw(rec_cfg_text(cfg))
      .key("status").raw(recorder_status_text(status))
      .key("stats").raw(stats.to_json())
      .end_object();
  return json.take();
}

}  // namespace kestrune::bt
