/*
 * Turns a failed registry lookup into an error text, so a successful result never holds a null
 * pointer. The state's mutex is not taken here; that is left to the caller.
 */
#include "commands/watched_symbol.hpp"

#include <fmt/format.h>

#include "hub/symbol_registry.hpp"

namespace kestrune::commands {

std::expected<std::shared_ptr<hub::SymbolState>, std::string> watched_symbol(const hub::SymbolRegistry& symbols,
                                                                            const std::string& symbol) {
  auto state = symbols.symbol(symbol);
  if (!state) {
    return std::unexpected(fmt::format("{} is not on the watchlist", symbol));
  }
  return state;
}

}  // namespace kestrune::commands
