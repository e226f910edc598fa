// What every on-chain task shares for the life of the process: the built-in wallet labels, the settings in force
// with their revision, and the status each task last reported. Each table has its own lock, held only to copy
// or replace.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "feeds/source_status.hpp"
#include "onchain/onchain_cfg.hpp"

namespace kestrune::onchain {

// chain id -> address -> label.
using LabelTable = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

using feeds::SourceStatus;

class OnchainState {
public:
  OnchainState(OnchainCfg cfg, LabelTable builtin);

  const LabelTable builtin_labels;
  // Raised after each replacement of the settings, so a task that sees the new value finds the new settings.
  std::atomic<std::uint64_t> settings_rev{0};

  OnchainCfg cfg() const;
  void set_cfg(OnchainCfg cfg);
  // The user's label of the address under the settings lock: the address in lower case first, then as given.
  std::optional<std::string> user_label(std::string_view address) const;

  // Keyed by chain id ("sol" for Solana) or "map" for the token universe.
  void set_status(std::string source, bool ok, std::string note);
  std::map<std::string, SourceStatus> status() const;

private:
  mutable std::mutex cfg_mutex_;
  OnchainCfg cfg_;
  mutable std::mutex status_mutex_;
  std::map<std::string, SourceStatus> status_;
};

// The built-in table of the program parsed around the settings; an unreadable table leaves it empty.
std::shared_ptr<OnchainState> load_builtin_wallet_labels(OnchainCfg cfg);

}  // namespace kestrune::onchain
