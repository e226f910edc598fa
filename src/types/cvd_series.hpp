// The cumulative-volume-delta reply: bar times and, per series key, the running and per-bar delta.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace kestrune::types {

struct CvdSeries {
  std::vector<std::int64_t> t;                      // bar open times (ms)
  std::map<std::string, std::vector<double>> cvd;   // keys in ascending byte order, as both writers emit them
  std::map<std::string, std::vector<double>> delta;
  std::int64_t buffer_start = 0;                    // from here on the live trade buffer holds trades (ms)

  std::string to_json() const;  // t, cvd, delta, buffer_start
  // What to_json writes, for the page's typings of the reply.
  static constexpr std::string_view script_type =
      "{ t: number[]; cvd: Record<string, number[]>; delta: Record<string, number[]>; buffer_start: number; }";
  boost::json::value to_value() const;
};

}  // namespace kestrune::types
