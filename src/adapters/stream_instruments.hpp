// What a stream session knows of each instrument it subscribed, by the venue's name of it: the hub's
// symbol and the contract size that turns the venue's sizes into base units. Built before connecting and
// owned by the session, so its frames are read without a lock.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace kestrune::adapters {

struct StreamInstrument {
  double contract_size = 1.0;  // base units per contract
  std::string symbol;          // the hub's name
  bool operator==(const StreamInstrument&) const = default;
};

using StreamInstruments = std::map<std::string, StreamInstrument, std::less<>>;

}  // namespace kestrune::adapters
