/*
 * Finds a coin's record by symbol, inserting a default one, not ready and without bars, when
 * missing.
 */
#include "feeds/flush_state.hpp"

namespace kestrune::feeds {

FlushCoin& flush_coin(FlushState& state, std::string_view symbol) {
  auto found = state.coins.find(symbol);
  if (found == state.coins.end()) {
    found = state.coins.emplace(std::string(symbol), FlushCoin{}).first;
  }
  return found->second;
}

}  // namespace kestrune::feeds
