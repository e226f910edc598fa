// The live state of a symbol a chart command asks about, found exactly as the page wrote the name.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace kestrune::hub {
class SymbolRegistry;
struct SymbolState;
}  // namespace kestrune::hub

namespace kestrune::commands {

// "{symbol} is not on the watchlist" when the hub holds no state for it.
std::expected<std::shared_ptr<hub::SymbolState>, std::string> watched_symbol(const hub::SymbolRegistry& symbols,
                                                                            const std::string& symbol);

}  // namespace kestrune::commands
