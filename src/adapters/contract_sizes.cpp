/*
 * Reads a contract size out of an instrument's document, refuses one that cannot scale trades, and
 * keeps sizes by instrument name behind a mutex. The store itself checks nothing, so callers must
 * test a size with usable_contract_size before storing it.
 */
#include "adapters/contract_sizes.hpp"

#include <cmath>

#include <fmt/format.h>

#include "readers/lenient_json.hpp"

namespace kestrune::adapters {

bool usable_contract_size(double size) {
  return std::isfinite(size) && size > 0;
}

std::expected<double, std::string> document_contract_size(const boost::json::value& document, std::string_view key,
                                                          std::string_view noun, types::VenueId venue,
                                                          std::string_view symbol, std::string_view name) {
  if (!document.is_object()) {
    return std::unexpected(fmt::format("{}: unknown {}", types::venue_name(venue), symbol));
  }
  const double size = readers::json_f64(document, key);
  // A missing or unreadable member reads as 0, so it fails here together with negative and
  // non-finite sizes.
  if (!usable_contract_size(size)) {
    return std::unexpected(fmt::format("{}: unknown {} for {}", types::venue_name(venue), noun, name));
  }
  return size;
}

std::optional<double> ContractSizes::find(std::string_view instrument) const {
  std::lock_guard lock(mutex_);
  const auto found = sizes_.find(instrument);
  if (found == sizes_.end()) {
    return std::nullopt;
  }
  // The size is copied out while the lock is held, so a later store cannot change what the caller
  // got.
  return found->second;
}

void ContractSizes::store(std::string instrument, double size) {
  std::lock_guard lock(mutex_);
  sizes_.insert_or_assign(std::move(instrument), size);
}

}  // namespace kestrune::adapters
