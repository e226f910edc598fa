// The on-chain watcher's settings and their JSON forms: read from an object by key (every field optional) or an
// array of at most thirteen fields in order, written as a compact object with all keys in field order. The
// market store keeps them under "feeds_onchain".
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace kestrune::onchain {

inline constexpr std::string_view onchain_cfg_key = "feeds_onchain";

struct OnchainCfg {
  bool eth = true;  // these two can only switch their chain off; chains decides otherwise
  bool bsc = true;
  std::unordered_map<std::string, bool> chains;  // chain id -> on; an absent id is on
  std::string helius_key;
  std::string alchemy_key;
  double min_usd = 100000;
  double min_pct_mcap = 0.25;
  double min_pct_vol = 2;
  double big_usd = 5000000;  // always reported from here; 0 or less: off
  double small_usd = 25000;
  double small_pct_mcap = 0.5;  // 0 or less: the small-cap rule is off
  bool show_internal = false;
  std::unordered_map<std::string, std::string> labels;  // address -> the user's name for it

  static constexpr std::size_t field_count = 13;
  // 0 to 12 for the field keys in declared order, field_count for any other key.
  static std::size_t field_index(std::string_view key);

  static std::expected<OnchainCfg, std::string> from_value(const boost::json::value& value);
  // Either form from JSON text, which can also repeat a key ("duplicate field `{}`").
  static std::expected<OnchainCfg, std::string> read_json(std::string_view text);

  void write_json(std::string& out) const;
  std::string to_json() const;
  boost::json::object to_value() const;

  // The report rule of a transfer worth usd, with its shares of market cap and daily volume when known.
  bool passes(double usd, std::optional<double> pct_mcap, std::optional<double> pct_vol, std::string_view kind) const;

  bool operator==(const OnchainCfg&) const = default;
};

// Whether the watcher of the chain id runs under these settings.
bool chain_enabled(const OnchainCfg& cfg, std::string_view chain);

}  // namespace kestrune::onchain
