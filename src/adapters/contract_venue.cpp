/*
 * Finds contract sizes in the learnt store first and asks meta only for a missing one, then builds
 * the name-to-instrument map a stream starts from.
 */
#include "adapters/contract_venue.hpp"

namespace kestrune::adapters {

VenueCall<double> ContractVenue::contract_size(const std::string& symbol) {
  if (const auto known = contract_sizes_.find(native_symbol(false, symbol))) {
    co_return *known;
  }
  // The local variable hides the method of the same name even in its own initializer, so the call
  // needs "this->".
  auto meta = co_await this->meta(false, symbol);
  if (!meta) {
    co_return std::unexpected(meta.error());
  }
  co_return meta->contract_size;
}

VenueCall<StreamInstruments> ContractVenue::stream_instruments(bool spot, const std::vector<std::string>& symbols) {
  StreamInstruments instruments;
  for (const auto& symbol : symbols) {
    // Spot quantities are already in base units, so spot needs no look-up and cannot fail here.
    double size = 1.0;
    if (!spot) {
      auto known = co_await contract_size(symbol);
      if (!known) {
        co_return std::unexpected(known.error());
      }
      size = *known;
    }
    instruments.insert_or_assign(native_symbol(spot, symbol), StreamInstrument{.contract_size = size, .symbol = symbol});
  }
  co_return instruments;
}

}  // namespace kestrune::adapters
