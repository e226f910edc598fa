#include "onchain/onchain_state.hpp"

#include "net/ascii.hpp"
#include "onchain/builtin_wallet_labels.hpp"
#include "onchain/wallet_labels.hpp"

namespace kestrune::onchain {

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
  settings_rev.fetch_add(1);
}

std::optional<std::string> OnchainState::user_label(std::string_view address) const {
  std::lock_guard lock(cfg_mutex_);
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

std::shared_ptr<OnchainState> load_builtin_wallet_labels(OnchainCfg cfg) {
  return std::make_shared<OnchainState>(std::move(cfg), parse_label_table(builtin_wallet_labels_json()));
}

}  // namespace kestrune::onchain
