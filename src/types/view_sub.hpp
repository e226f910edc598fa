// The chart view the front end shows, sent with set_view.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <boost/json/value.hpp>

namespace kestrune::types {

struct ViewSub {
  std::string symbol;
  std::int64_t tf_min = 0;
  std::int64_t group = 0;  // footprint row grouping
  std::uint32_t mask = 0;  // venue-and-market mask; bits 16 to 31 select nothing

  // An object by field name or the array [symbol, tf_min, group, mask]; all fields required.
  static std::expected<ViewSub, std::string> from_value_ref(const boost::json::value& value);
  static std::expected<ViewSub, std::string> from_value_owned(boost::json::value value);

  bool operator==(const ViewSub&) const = default;
};

}  // namespace kestrune::types
