// Whether written JSON is of the script (TypeScript) type a record declares for the page's typings, so a writer
// and its declared type cannot drift apart. The types read are the ones the typings use: number, string,
// boolean, null, unknown, "text", T[], [A, B], A | B, (T), Record<string, T> and { key: T; key?: T; }, where an
// object holds exactly the keys its type names, the optional ones perhaps not.
#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::testing {

// Empty when the value is of the type; otherwise where it is not and why, or where the type does not read.
std::string script_type_mismatch(const boost::json::value& value, std::string_view script_type);

// The same for a JSON text.
std::string script_type_mismatch(std::string_view json_text, std::string_view script_type);

}  // namespace kestrune::testing
