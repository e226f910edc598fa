// What every on-chain task shares for the life of the process: the built-in wallet labels, the settings in force
// with their revision, the status each task last reported, the token table and the address caches. Each table
// has its own lock, held only to copy or replace.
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
#include <utility>
#include <vector>

#include "feeds/source_status.hpp"
#include "onchain/onchain_cfg.hpp"
#include "onchain/onchain_token.hpp"

namespace kestrune::onchain {

inline constexpr std::string_view onchain_target = "kbw_lib::feeds::onchain";

// "{chain}:{address}" -> (tier, time of the look-up in ms).
struct TierEntry {
  std::string tier;
  std::int64_t ts = 0;
  bool operator==(const TierEntry&) const = default;
};
using TierCache = std::map<std::string, TierEntry>;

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

  TokenTable tokens() const;
  // Readers see the whole old table or the whole new one.
  void publish_tokens(TokenTable table);
  std::optional<OnchainToken> token(std::string_view chain, std::string_view address) const;
  // The addresses of the chain's tokens; empty when the chain has no entry.
  std::vector<std::string> token_addresses(std::string_view chain) const;
  // Runs fn(table) under the token-table lock.
  template <class Fn>
  decltype(auto) with_tokens(Fn&& fn) {
    std::lock_guard lock(tokens_mutex_);
    return std::forward<Fn>(fn)(tokens_);
  }

  std::optional<bool> cached_code(const std::string& address) const;
  void cache_code(const std::string& address, bool has_code);

  // Absent until the stored cache has been loaded once.
  bool tier_cache_loaded() const;
  // Keeps a cache that another task loaded first.
  void load_tier_cache(TierCache cache);
  std::optional<TierEntry> cached_tier(const std::string& key) const;
  // Stores the entry and answers the whole cache, to be written back.
  TierCache cache_tier(const std::string& key, TierEntry entry);

private:
  mutable std::mutex cfg_mutex_;
  OnchainCfg cfg_;
  mutable std::mutex status_mutex_;
  std::map<std::string, SourceStatus> status_;
  mutable std::mutex tokens_mutex_;
  TokenTable tokens_;
  mutable std::mutex code_mutex_;
  std::unordered_map<std::string, bool> code_cache_;
  mutable std::mutex tier_mutex_;
  std::optional<TierCache> tier_cache_;
};

// The built-in table of the program parsed around the settings; an unreadable table leaves it empty.
std::shared_ptr<OnchainState> load_builtin_wallet_labels(OnchainCfg cfg);

}  // namespace kestrune::onchain
