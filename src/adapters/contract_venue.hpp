// The REST base of the venues whose perpetual sizes count contracts (Gate, MEXC, HTX, KuCoin): the contract
// sizes learnt from instrument metadata, and the look-up that learns a missing one through meta first. A size
// that cannot be learnt is an error, never a guess: trades scaled by 0 or by a wrong 1 would be stored as
// such for good.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adapters/contract_sizes.hpp"
#include "adapters/rest_venue.hpp"
#include "adapters/stream_instruments.hpp"

namespace kestrune::adapters {

class ContractVenue : public RestVenue {
protected:
  using RestVenue::RestVenue;

  // The perpetual instrument's contract size: the one learnt, else the perpetual meta's (which learns it),
  // else meta's error. The caller awaits it at once.
  VenueCall<double> contract_size(const std::string& symbol);

  // The session's instruments by native name, in list order, a later symbol of the same name replacing the
  // earlier; spot sizes are 1. Perpetual sizes are looked up one after another; the first that cannot be
  // learnt fails the whole set.
  VenueCall<StreamInstruments> stream_instruments(bool spot, const std::vector<std::string>& symbols);

  // Meta of the perpetual market stores sizes here, under the perpetual native name, only when usable.
  ContractSizes contract_sizes_;
};

}  // namespace kestrune::adapters
