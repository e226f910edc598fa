// The built-in exchange-wallet label table, compiled into the program from onchain/data/wallet-labels.json
// (its sources and licence notices are in wallet-labels.md beside it).
#pragma once

#include <string_view>

namespace kestrune::onchain {

std::string_view builtin_wallet_labels_json();

}  // namespace kestrune::onchain
