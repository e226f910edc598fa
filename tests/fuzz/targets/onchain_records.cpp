// The on-chain records read from outside: the settings (sent by feeds_onchain_set, stored under
// "feeds_onchain") tidied as the command stores them, a stored transfer alert, and a wallet-label table with
// the readings of its labels. A record that reads must read back the same from what it writes.
#include <cmath>

#include "fuzz/fuzz_input.hpp"
#include "onchain/onchain_alert.hpp"
#include "onchain/onchain_cfg.hpp"
#include "onchain/onchain_commands.hpp"
#include "onchain/wallet_labels.hpp"

namespace {

bool finite_thresholds(const kestrune::onchain::OnchainCfg& cfg) {
  for (const double value : {cfg.min_usd, cfg.min_pct_mcap, cfg.min_pct_vol, cfg.big_usd, cfg.small_usd,
                             cfg.small_pct_mcap}) {
    if (!std::isfinite(value)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrune::onchain;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto cfg = OnchainCfg::read_json(text); cfg && finite_thresholds(*cfg)) {
    const auto tidy = tidy_settings(*cfg, OnchainCfg{});
    if (OnchainCfg::read_json(tidy.to_json()) != tidy || OnchainCfg::from_value(tidy.to_value()) != tidy) {
      __builtin_trap();
    }
  }
  if (const auto alert = Alert::read_json(text); alert && std::isfinite(alert->amount) && std::isfinite(alert->usd)) {
    std::string written;
    alert->write_json(written);
    const auto again = Alert::read_json(written);
    if (!again || again->id != alert->id || again->ts != alert->ts || again->tx != alert->tx) {
      __builtin_trap();
    }
  }
  for (const auto& [chain, labels] : parse_label_table(text)) {
    for (const auto& [address, label] : labels) {
      (void)exchange_name(label);
      (void)wallet_role(label);
    }
  }
  return 0;
}
