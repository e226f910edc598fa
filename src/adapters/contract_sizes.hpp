// Contract sizes of a venue's instruments by their native names, learnt from instrument metadata and read
// by the REST trade reads and each stream's start. The mutex is held for one look-up or one store only,
// never across a request.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "types/venue.hpp"

namespace kestrune::adapters {

// Whether a size read from an answer can scale trades: finite and above 0. Anything else, stored or used,
// would turn every trade of the instrument into 0 or into a size wrong by orders of magnitude.
bool usable_contract_size(double size);

// The contract size an instrument's document gives under `key`. Fails with "{venue}: unknown {symbol}" when
// the document is no object (the venue does not list it), and with "{venue}: unknown {noun} for {name}"
// (the venue's name of it) when the size is not usable.
std::expected<double, std::string> document_contract_size(const boost::json::value& document, std::string_view key,
                                                          std::string_view noun, types::VenueId venue,
                                                          std::string_view symbol, std::string_view name);

class ContractSizes {
public:
  std::optional<double> find(std::string_view instrument) const;
  // A later store of the same instrument replaces the size.
  void store(std::string instrument, double size);

private:
  mutable std::mutex mutex_;
  std::map<std::string, double, std::less<>> sizes_;
};

}  // namespace kestrune::adapters
