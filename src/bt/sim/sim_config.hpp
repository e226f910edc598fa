// The simulator's settings: fees, slippage, account size and risk, and which of a stop and a target one minute
// reaching both fills first. Stored as JSON under the replay setting "sim_cfg"; every field it lacks takes its
// default.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <boost/json/value.hpp>

namespace kestrune::bt::db {
struct Connection;
}

namespace kestrune::bt::sim {

struct SimConfig {
  double maker_fee = 0.0002;  // fractions of the notional
  double taker_fee = 0.0006;
  double slippage = 0.0002;  // fraction of the price, every mode but "shitcoins"
  double slippage_shitcoins = 0.0008;
  double account = 10000;  // USD
  double risk_pct = 1;     // percent of the account one R is
  bool sl_first = true;

  // An object by field name or an array of the seven values in order; absent fields and a short array keep the
  // defaults.
  static std::expected<SimConfig, std::string> from_value_ref(const boost::json::value& value);

  // An R of zero or no number divides every result: the account, the risk and their R must be finite and above 0.
  std::optional<std::string> check() const;

  double r_usd() const { return account * risk_pct / 100; }

  bool operator==(const SimConfig&) const = default;
};

// The stored settings; no key, or a value that does not read as settings, gives the defaults. A database error
// or stored text that is not JSON is the error.
std::expected<SimConfig, std::string> load_sim_config(db::Connection& conn);

}  // namespace kestrune::bt::sim
