#include "client_json.hpp"

#include <boost/json/parse.hpp>

namespace kestrune::e2e {

boost::json::value client_json(std::string_view text) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  return error ? boost::json::value() : value;
}

std::string_view member_text(const boost::json::value& value, std::string_view key) {
  const auto* object = value.if_object();
  const auto* member = object == nullptr ? nullptr : object->if_contains(key);
  return member != nullptr && member->is_string() ? std::string_view(member->get_string()) : std::string_view{};
}

}  // namespace kestrune::e2e
