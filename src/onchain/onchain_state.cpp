/*
 * Guards what the on-chain tasks and the settings commands share. Each group of data has its own
 * mutex and no method here takes two, so these methods cannot deadlock one another. The readers
 * return copies, which may be out of date but not half written. A function given to with_tokens
 * runs under the token lock and must not call the token methods, as the mutex is not recursive.
 */
#include "onchain/onchain_state.hpp"

#include "net/ascii.hpp"
#include "onchain/builtin_wallet_labels.hpp"
#include "onchain/wallet_labels.hpp"

namespace kestrune::onchain {

// The built-in labels are const from here on, which is why they are read without a lock.
OnchainState::OnchainState(OnchainCfg cfg, LabelTable builtin) : builtin_labels(std::move(builtin)), cfg_(std::move(cfg)) {}

OnchainCfg OnchainState::cfg() const {
  std::lock_guard lock(cfg_mutex_);
  return cfg_;
}

void OnchainState::set_cfg(OnchainCfg cfg) {
  {
    std::lock_guard lock(cfg_mutex_);
    cfg_ = std::move(cfg);
  }
  // Raised after the new settings are in place: a task that sees revision 5 instead of 4 finds
  // them in cfg(). A task should note the revision before it copies the settings; the other way
  // round it could pair old settings with the new number.
  settings_rev.fetch_add(1);
}

std::optional<std::string> OnchainState::user_label(std::string_view address) const {
  std::lock_guard lock(cfg_mutex_);
  // Lower case finds EVM addresses, which tidy_settings stores that way; the address as given
  // finds Solana ones, whose case counts.
  for (const auto& key : {net::lower_ascii(address), std::string(address)}) {
    if (const auto found = cfg_.labels.find(key); found != cfg_.labels.end()) {
      return found->second;
    }
  }
  return std::nullopt;
}

void OnchainState::set_status(std::string source, bool ok, std::string note) {
  std::lock_guard lock(status_mutex_);
  status_.insert_or_assign(std::move(source), SourceStatus{ok, std::move(note)});
}

std::map<std::string, SourceStatus> OnchainState::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

TokenTable OnchainState::tokens() const {
  std::lock_guard lock(tokens_mutex_);
  return tokens_;
}

void OnchainState::publish_tokens(TokenTable table) {
  std::lock_guard lock(tokens_mutex_);
  tokens_ = std::move(table);
}

std::optional<OnchainToken> OnchainState::token(std::string_view chain, std::string_view address) const {
  std::lock_guard lock(tokens_mutex_);
  const auto found_chain = tokens_.find(std::string(chain));
  if (found_chain == tokens_.end()) {
    return std::nullopt;
  }
  const auto found = found_chain->second.find(std::string(address));
  if (found == found_chain->second.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::vector<std::string> OnchainState::token_addresses(std::string_view chain) const {
  std::lock_guard lock(tokens_mutex_);
  std::vector<std::string> out;
  if (const auto found = tokens_.find(std::string(chain)); found != tokens_.end()) {
    for (const auto& [address, token] : found->second) {
      out.push_back(address);
    }
  }
  return out;
}

// None means no answer is cached yet, while false is a cached answer; callers have to keep the two
// apart.
std::optional<bool> OnchainState::cached_code(const std::string& address) const {
  std::lock_guard lock(code_mutex_);
  const auto found = code_cache_.find(address);
  return found == code_cache_.end() ? std::nullopt : std::optional(found->second);
}

void OnchainState::cache_code(const std::string& address, bool has_code) {
  std::lock_guard lock(code_mutex_);
  code_cache_.insert_or_assign(address, has_code);
}

bool OnchainState::tier_cache_loaded() const {
  std::lock_guard lock(tier_mutex_);
  return tier_cache_.has_value();
}

void OnchainState::load_tier_cache(TierCache cache) {
  std::lock_guard lock(tier_mutex_);
  if (!tier_cache_) {
    tier_cache_ = std::move(cache);
  }
}

std::optional<TierEntry> OnchainState::cached_tier(const std::string& key) const {
  std::lock_guard lock(tier_mutex_);
  if (!tier_cache_) {
    return std::nullopt;
  }
  const auto found = tier_cache_->find(key);
  return found == tier_cache_->end() ? std::nullopt : std::optional(found->second);
}

// An entry stored before any load starts an empty cache, and load_tier_cache then keeps that one
// and drops what it is given, so load first. The copy is taken under the same lock as the insert
// and therefore holds this entry.
TierCache OnchainState::cache_tier(const std::string& key, TierEntry entry) {
  std::lock_guard lock(tier_mutex_);
  if (!tier_cache_) {
    tier_cache_.emplace();
  }
  tier_cache_->insert_or_assign(key, std::move(entry));
  return *tier_cache_;
}

std::shared_ptr<OnchainState> load_builtin_wallet_labels(OnchainCfg cfg) {
  return std::make_shared<OnchainState>(std::move(cfg), parse_label_table(builtin_wallet_labels_json()));
}

}  // namespace kestrune::onchain
