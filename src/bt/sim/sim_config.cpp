/*
 * Reads the simulator's settings from JSON, checks the sizes that results are divided by, and
 * loads the stored copy. Reading and checking are separate steps: a config that reads well can
 * still fail check(), and load_sim_config does not call it.
 */
#include "bt/sim/sim_config.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "bt/db/settings.hpp"
#include "readers/json_cursor.hpp"
#include "types/json_read.hpp"

namespace kestrune::bt::sim {
namespace {

constexpr std::array<std::string_view, 7> config_keys{
    "maker_fee", "taker_fee", "slippage", "slippage_shitcoins", "account", "risk_pct", "sl_first"};

std::optional<std::string> read_config(readers::JsonCursor& in, SimConfig& out) {
  // Starts from the defaults so that fields the input leaves out do not keep older values of
  // `out`.
  out = SimConfig{};
  return in.record("struct SimConfig", config_keys, [&](std::size_t index) -> std::optional<std::string> {
    switch (index) {
      case 0: return types::assign_read(out.maker_fee, in.f64());
      case 1: return types::assign_read(out.taker_fee, in.f64());
      case 2: return types::assign_read(out.slippage, in.f64());
      case 3: return types::assign_read(out.slippage_shitcoins, in.f64());
      case 4: return types::assign_read(out.account, in.f64());
      case 5: return types::assign_read(out.risk_pct, in.f64());
      default: return types::assign_read(out.sl_first, in.boolean());
    }
  });
}

bool positive(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

std::expected<SimConfig, std::string> SimConfig::from_value_ref(const boost::json::value& value) {
  return readers::read_value<SimConfig>(value, read_config);
}

std::optional<std::string> SimConfig::check() const {
  // r_usd is tested on its own because the product can leave the range although both factors are
  // fine: an account of 1e308 with a risk of 100 overflows to infinity.
  if (positive(account) && positive(risk_pct) && positive(r_usd())) {
    return std::nullopt;
  }
  return "Account size and risk per trade must be positive";
}

std::expected<SimConfig, std::string> load_sim_config(db::Connection& conn) {
  auto stored = db::get_setting(conn, "sim_cfg");
  if (!stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // The outer result carries the database error, the inner optional says whether the key exists.
  if (!*stored) {
    return SimConfig{};
  }
  return SimConfig::from_value_ref(**stored).value_or(SimConfig{});
}

}  // namespace kestrune::bt::sim
