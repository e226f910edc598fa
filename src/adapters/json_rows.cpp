/*
 * Walks parsed JSON without throwing: each step asks whether the value is of the wanted kind and
 * falls back to a shared empty value if not. The results are references into the caller's answer,
 * so the answer must outlive them.
 */
#include "adapters/json_rows.hpp"

#include <boost/json/object.hpp>

namespace kestrune::adapters {
namespace {

// A default-made value is null. Both fallbacks are static, so a reference to them stays valid
// after the call.
const boost::json::value missing;
const boost::json::array no_rows;

}  // namespace

const boost::json::array& rows_at(const boost::json::value& answer, std::initializer_list<std::string_view> path) {
  const boost::json::value* at = &answer;
  // For {"result", "list"} this steps into "result", then "list"; a step that meets no object or
  // no such member ends the walk. An empty path leaves the answer itself.
  for (const auto key : path) {
    const auto* object = at->if_object();
    at = object == nullptr ? nullptr : object->if_contains(key);
    if (at == nullptr) {
      return no_rows;
    }
  }
  const auto* rows = at->if_array();
  return rows == nullptr ? no_rows : *rows;
}

const boost::json::value& first_row_at(const boost::json::value& answer,
                                       std::initializer_list<std::string_view> path) {
  const auto& rows = rows_at(answer, path);
  return rows.empty() ? missing : rows.front();
}

const boost::json::value& member_at(const boost::json::value& object, std::string_view key) {
  const auto* fields = object.if_object();
  const auto* found = fields == nullptr ? nullptr : fields->if_contains(key);
  return found == nullptr ? missing : *found;
}

const boost::json::value& element_at(const boost::json::value& row, std::size_t index) {
  const auto* elements = row.if_array();
  return elements != nullptr && index < elements->size() ? (*elements)[index] : missing;
}

}  // namespace kestrune::adapters
