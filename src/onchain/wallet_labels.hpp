// Exchange wallets by label: the built-in table and the user's labels, whether an address belongs to an
// exchange, and the two readings of a label the classification relies on, the exchange and the wallet's role.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "onchain/onchain_state.hpp"

namespace kestrune::onchain {

// A table text: chain id -> {address: label}; empty when the text does not read as one.
LabelTable parse_label_table(std::string_view text);

struct BuiltinLabel {
  std::string chain;  // where the table lists the address
  std::string label;
  bool operator==(const BuiltinLabel&) const = default;
};

// The chain's own table; for a "0x" address off Solana then "eth" and every other EVM chain's, as EVM
// addresses are the same wallet on each. Addresses compare exactly: pass EVM ones in lower case.
std::optional<BuiltinLabel> builtin_label(const OnchainState& state, std::string_view chain, std::string_view address);
// The user's label, else the built-in one; an empty address has none.
std::optional<std::string> wallet_label(const OnchainState& state, std::string_view chain, std::string_view address);
// A user label decides when there is one (so a private name hides a listed exchange wallet); else any built-in
// label makes an exchange wallet.
bool is_exchange_address(const OnchainState& state, std::string_view chain, std::string_view address);

// The exchange a label names: "Binance: Hot Wallet 3" -> "Binance", "Exchange: OKEx 5" -> "OKX".
std::string exchange_name(std::string_view label);
// "cold", "hot", "" (labelled, neither) or none (undetermined).
std::optional<std::string> wallet_role(std::string_view label);

}  // namespace kestrune::onchain
