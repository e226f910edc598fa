/*
 * Turns a progress event into a JSON object with both counts as integers.
 */
#include "bt/ingest/fetch_progress.hpp"

#include <boost/json/object.hpp>

namespace kestrune::bt {

boost::json::value fetch_progress_to_value(const FetchProgress& progress) {
  return boost::json::object{{"label", progress.label}, {"done", progress.done}, {"total", progress.total}};
}

}  // namespace kestrune::bt
