/*
 * Turns a run status into a JSON object with the same set of keys on every call, so a reader tells
 * an unfinished run by a null value and not by a missing key.
 */
#include "analyzer/run_status.hpp"

namespace kestrune::analyzer {

boost::json::object RunStatus::to_json() const {
  boost::json::object out;
  out["run_id"] = run_id;
  out["state"] = state;
  out["phase"] = phase;
  out["done"] = done;
  out["total"] = total;
  out["current"] = current;
  out["moves_found"] = moves_found;
  out["waiting"] = waiting;
  out["started"] = started;
  out["finished"] = finished ? boost::json::value(*finished) : boost::json::value(nullptr);
  out["error"] = error ? boost::json::value(*error) : boost::json::value(nullptr);
  out["params"] = params;
  return out;
}

}  // namespace kestrune::analyzer
