// The stored runs' summaries: every "{id}.sum.json" file of the analyzer folder, parsed, in folder order.
#pragma once

#include <filesystem>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::analyzer {

// A file that cannot be read or does not parse is left out; a missing folder gives none.
std::vector<boost::json::value> analyzer_run_summaries(const std::filesystem::path& folder);

}  // namespace kestrune::analyzer
