// JSON text as a fuzz target hands it on: text that does not parse stands for an absent answer.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace kestrune::fuzz {

inline std::optional<boost::json::value> parsed_json(std::string_view text) {
  boost::system::error_code error;
  auto value = boost::json::parse(text, error);
  return error ? std::nullopt : std::optional(std::move(value));
}

}  // namespace kestrune::fuzz
