// A stored run as the user takes it away: the moves as CSV (23 fixed columns, then one column per feature flag
// in byte order) or the whole run as indented JSON.
#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::analyzer {

// Line feeds after every line, the last too; no byte-order mark.
std::string export_moves_csv(const boost::json::value& run);

// CSV for exactly "csv", indented JSON for any other format.
std::string export_run(const boost::json::value& run, std::string_view format);
// "csv" or "json", as export_run chooses.
std::string_view export_extension(std::string_view format);

}  // namespace kestrune::analyzer
