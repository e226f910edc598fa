/*
 * Builds the tables by which stream parsers recognise the instruments of incoming pushes.
 */
#include "adapters/stream_instruments.hpp"

namespace kestrune::adapters {

StreamInstruments same_name_instruments(const std::vector<std::string>& symbols) {
  StreamInstruments instruments;
  for (const auto& symbol : symbols) {
    // A symbol listed twice leaves one entry.
    instruments.insert_or_assign(symbol, StreamInstrument{.contract_size = 1.0, .symbol = symbol});
  }
  return instruments;
}

StreamInstruments by_channel(const StreamInstruments& instruments, std::string (*channel)(std::string_view native)) {
  StreamInstruments channels;
  for (const auto& [native, instrument] : instruments) {
    // Should two native names give the same channel, the later in map order replaces the earlier.
    channels.insert_or_assign(channel(native), instrument);
  }
  return channels;
}

}  // namespace kestrune::adapters
