// One large token transfer a watcher found, and its JSON forms: read from an object by key or a seventeen-element
// array, written as a value (keys then in byte order, as stored in the feed table) or as compact text in field
// order. pct_mcap and pct_vol are the only fields that may be null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestrune::onchain {

struct Alert {
  std::string id;  // chain, transaction and log (EVM) or "sol", signature and token account, joined by ':'
  std::int64_t ts = 0;
  std::string chain;
  std::string symbol;
  double amount = 0;  // whole tokens
  double usd = 0;
  std::optional<double> pct_mcap;
  std::optional<double> pct_vol;
  std::string from;
  std::string to;
  std::string from_label;
  std::string to_label;
  std::string kind;
  std::string from_tier;  // "hot", "cold" or empty
  std::string to_tier;
  std::string severity;  // "minor", "medium" or "high"
  std::string tx;

  static constexpr std::size_t field_count = 17;
  // 0 to 16 for the field keys in declared order, field_count for any other key.
  static std::size_t field_index(std::string_view key);

  static std::expected<Alert, std::string> from_value(const boost::json::value& value);
  static std::expected<Alert, std::string> read_json(std::string_view text);

  void write_json(std::string& out) const;
  boost::json::value to_value() const;

  bool operator==(const Alert&) const = default;
};

}  // namespace kestrune::onchain
