// What a stream session knows of each instrument it subscribed, by the venue's name of it: the hub's
// symbol and the contract size that turns the venue's sizes into base units. Built before connecting and
// owned by the session, so its frames are read without a lock.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::adapters {

struct StreamInstrument {
  double contract_size = 1.0;  // base units per contract
  std::string symbol;          // the hub's name
  bool operator==(const StreamInstrument&) const = default;
};

using StreamInstruments = std::map<std::string, StreamInstrument, std::less<>>;

// The instruments of a venue that names them as the hub does and counts sizes in base units.
StreamInstruments same_name_instruments(const std::vector<std::string>& symbols);

// The same instruments by the name of the channel each is subscribed on (`channel` of its native name), so
// that a session takes trades only from the channels it asked for.
StreamInstruments by_channel(const StreamInstruments& instruments, std::string (*channel)(std::string_view native));

}  // namespace kestrune::adapters
