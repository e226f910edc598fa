/*
 * Builds the adapters from a constant table of factories and finds them again by a linear scan
 * over venue(). Each factory gets the same REST source, so all adapters share it and keep it
 * alive. The list keeps the table's order.
 */
#include "adapters/venue_registry.hpp"

#include <array>
#include <cassert>
#include <stdexcept>

#include <fmt/format.h>

#include "adapters/binance/binance_adapter.hpp"
#include "adapters/bybit/bybit_adapter.hpp"
#include "adapters/okx/okx_adapter.hpp"
#include "adapters/tier2/bitget_adapter.hpp"
#include "adapters/tier2/gate_adapter.hpp"
#include "adapters/tier2/htx_adapter.hpp"
#include "adapters/tier2/kucoin_adapter.hpp"
#include "adapters/tier2/mexc_adapter.hpp"

namespace kestrune::adapters {
namespace {

// Pairs a venue with a plain function pointer, so the generic factory and one with extra
// constructor arguments fit the same table.
struct VenueRow {
  types::VenueId venue;
  std::shared_ptr<Venue> (*make)(const std::shared_ptr<RestSource>& rest);
};

template <typename Adapter>
std::shared_ptr<Venue> make_adapter(const std::shared_ptr<RestSource>& rest) {
  return std::make_shared<Adapter>(rest);
}

// The program's source posts too; a test's reading one leaves KuCoin without streams.
std::shared_ptr<Venue> make_kucoin(const std::shared_ptr<RestSource>& rest) {
  // The cast shares ownership with `rest` and gives null when the source is not also a RestPoster.
  return std::make_shared<KucoinAdapter>(rest, types::system_clock(), std::dynamic_pointer_cast<RestPoster>(rest));
}

// One row per adapter of this build, in venue order; a new venue is a new row.
const std::array venue_rows{
    VenueRow{types::VenueId::binance, &make_adapter<BinanceAdapter>},
    VenueRow{types::VenueId::bybit, &make_adapter<BybitAdapter>},
    VenueRow{types::VenueId::okx, &make_adapter<OkxAdapter>},
    VenueRow{types::VenueId::bitget, &make_adapter<BitgetAdapter>},
    VenueRow{types::VenueId::gate, &make_adapter<GateAdapter>},
    VenueRow{types::VenueId::mexc, &make_adapter<MexcAdapter>},
    VenueRow{types::VenueId::htx, &make_adapter<HtxAdapter>},
    VenueRow{types::VenueId::kucoin, &make_kucoin},
};

}  // namespace

VenueList venue_registry(const std::shared_ptr<RestSource>& rest) {
  VenueList adapters;
  for (const auto& row : venue_rows) {
    adapters.push_back(row.make(rest));
    // Catches a row that pairs a venue with another venue's adapter. With NDEBUG the check
    // vanishes, and lookups would still go by the adapter's own venue(), not by the row.
    assert(adapters.back()->venue() == row.venue);
  }
  return adapters;
}

// Returns a shared handle, not a reference, so the caller can hold the adapter through an
// asynchronous operation.
std::shared_ptr<Venue> find_adapter(const VenueList& adapters, types::VenueId venue) {
  for (const auto& adapter : adapters) {
    if (adapter->venue() == venue) {
      return adapter;
    }
  }
  return nullptr;
}

std::shared_ptr<Venue> adapter_for(const VenueList& adapters, types::VenueId venue) {
  if (auto adapter = find_adapter(adapters, venue)) {
    return adapter;
  }
  // For callers that cannot go on without the adapter; where absence is a normal answer,
  // find_adapter gives null instead.
  throw std::logic_error(fmt::format("no adapter for venue {}", types::venue_name(venue)));
}

}  // namespace kestrune::adapters
