/*
 * Looks a symbol up in the hub and turns a missing one into an error text naming it, so callers
 * get either a state or a message.
 */
#include "ipc/watched_symbol.hpp"

#include <fmt/format.h>

#include "hub/hub.hpp"

namespace kestrune::ipc {

std::expected<std::shared_ptr<hub::SymbolState>, std::string> watched_symbol(const hub::Hub& h,
                                                                            const std::string& symbol) {
  auto state = h.symbols().symbol(symbol);
  if (!state) {
    return std::unexpected(fmt::format("{} is not on the watchlist", symbol));
  }
  return state;
}

}  // namespace kestrune::ipc
