// Older names and web-domain forms under which wallet labels name an exchange, lower case, with the name the
// rest of the label table uses; exchange_name folds them so one exchange's wallets compare as one.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace kestrune::onchain {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> exchange_aliases{{
    {"okex", "OKX"},
    {"huobi", "HTX"},
    {"bybit exchange", "Bybit"},
    {"gate.io", "Gate"},
    {"mexc.com", "MEXC"},
    {"crypto.com exchange", "Crypto.com"},
}};

}  // namespace kestrune::onchain
