/*
 * Answers the reading and the replacing of the on-chain settings. A replacement is parsed first,
 * then tidied against the settings in force, written to the store and only then put into the
 * shared state. The answer is built from that state afterwards, so it shows the settings as
 * tidied, not as sent.
 */
#include "onchain/onchain_commands.hpp"

#include "feeds/feed_hub.hpp"
#include "net/ascii.hpp"
#include "onchain/address_form.hpp"
#include "onchain/onchain_feed.hpp"
#include "onchain/onchain_state.hpp"
#include "store/store.hpp"
#include "types/key_mask.hpp"

namespace kestrune::onchain {
namespace {

// Without the mask test, saving an untouched form would store the mask itself as the key. A blank
// text is not taken for a mask and clears the key.
std::string tidy_key(std::string_view sent, const std::string& current) {
  const auto trimmed = net::trim_ascii(sent);
  if (!trimmed.empty() && trimmed == types::mask_key(current)) {
    return current;
  }
  return std::string(trimmed);
}

// The address as stored, or none for one that is neither an EVM nor a Solana address.
std::optional<std::string> tidy_address(std::string_view address) {
  if (is_evm_address_form(address)) {
    return net::lower_ascii(address);
  }
  if (is_solana_address_form(address)) {
    return std::string(address);
  }
  return std::nullopt;
}

boost::json::object reply(const OnchainState& state) {
  auto cfg = state.cfg();
  auto out = cfg.to_value();
  // to_value writes both keys in full, so they have to be overwritten before the object leaves;
  // another secret field would need the same here.
  out["helius_key"] = types::mask_key(cfg.helius_key);
  out["alchemy_key"] = types::mask_key(cfg.alchemy_key);
  boost::json::object status;
  for (const auto& [source, entry] : state.status()) {
    status[source] = boost::json::object{{"note", entry.note}, {"ok", entry.ok}};
  }
  out["status"] = std::move(status);
  boost::json::object builtin;
  for (const auto& [chain, labels] : state.builtin_labels) {
    builtin[chain] = labels.size();
  }
  out["builtin_labels"] = std::move(builtin);
  return out;
}

}  // namespace

OnchainCfg tidy_settings(OnchainCfg sent, const OnchainCfg& current) {
  sent.helius_key = tidy_key(sent.helius_key, current.helius_key);
  sent.alchemy_key = tidy_key(sent.alchemy_key, current.alchemy_key);
  std::unordered_map<std::string, std::string> labels;
  for (const auto& [address, label] : sent.labels) {
    const auto name = net::trim_ascii(label);
    auto stored = tidy_address(net::trim_ascii(address));
    if (name.empty() || !stored) {
      continue;
    }
    // Two spellings of one EVM address that differ only in case end in one entry, with the label
    // visited last.
    labels.insert_or_assign(std::move(*stored), std::string(name));
  }
  sent.labels = std::move(labels);
  return sent;
}

boost::json::object feeds_onchain_get(feeds::FeedHub& hub) { return reply(*onchain_feed(hub)); }

std::expected<boost::json::object, std::string> feeds_onchain_set(feeds::FeedHub& hub, const boost::json::value& cfg) {
  auto sent = OnchainCfg::from_value(cfg);
  if (!sent) {
    return std::unexpected(std::move(sent.error()));
  }
  const auto state = onchain_feed(hub);
  auto tidy = tidy_settings(std::move(*sent), state->cfg());
  // A failed write returns here with the old settings still in force, so the state does not run
  // ahead of the store.
  if (auto stored = hub.market_store().kv_set(std::string(onchain_cfg_key), tidy.to_json()); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  state->set_cfg(std::move(tidy));
  return reply(*state);
}

}  // namespace kestrune::onchain
