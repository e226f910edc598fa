// What the statistics pollers need of the market hub, as an interface: the hub owns all of it and lives for
// the whole process; the pollers hold it by shared handle.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "adapters/rest_source.hpp"
#include "adapters/venue.hpp"
#include "types/market_records.hpp"
#include "types/trade.hpp"

namespace kestrune::store {
class Store;
}

namespace kestrune::pollers {

class PollerHub {
public:
  virtual ~PollerHub() = default;

  // The venue adapters in venue order; fixed after start-up.
  virtual const std::vector<std::shared_ptr<adapters::Venue>>& adapters() const = 0;
  // A snapshot of the watched symbols, in watch-list order.
  virtual std::vector<std::string> watched() const = 0;
  virtual store::Store& market_store() = 0;
  // The road of direct REST reads: the request limiter.
  virtual adapters::RestSource& rest() = 0;

  // The latest readings, each replacing the one before under the symbol (and venue) it was polled for.
  virtual void note_oi(const std::string& symbol, types::VenueId venue, const types::OiPoint& point) = 0;
  virtual void note_funding(const std::string& symbol, types::VenueId venue, const types::FundingPoint& point) = 0;
  virtual void note_positioning(const std::string& symbol, const types::PositioningPoint& point) = 0;
};

}  // namespace kestrune::pollers
