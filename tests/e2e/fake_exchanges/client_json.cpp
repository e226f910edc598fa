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

SubscribeArgs subscribe_args(std::string_view text) {
  if (text == "ping") {
    return {.replies = {"pong"}, .args = {}};
  }
  const auto message = client_json(text);
  if (member_text(message, "op") != "subscribe") {
    return {};
  }
  const auto* args = message.as_object().if_contains("args");
  if (args == nullptr || !args->is_array()) {
    return {};
  }
  return {.replies = {}, .args = args->get_array()};
}

}  // namespace kestrune::e2e
