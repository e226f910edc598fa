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

struct VenueRow {
  types::VenueId venue;
  std::shared_ptr<Venue> (*make)(const std::shared_ptr<RestSource>& rest);
};

// One row per adapter of this build, in venue order; a new venue is a new row.
const std::array venue_rows{
    VenueRow{types::VenueId::binance,
             [](const std::shared_ptr<RestSource>& rest) -> std::shared_ptr<Venue> {
               return std::make_shared<BinanceAdapter>(rest);
             }},
    VenueRow{types::VenueId::bybit,
             [](const std::shared_ptr<RestSource>& rest) -> std::shared_ptr<Venue> {
               return std::make_shared<BybitAdapter>(rest);
             }},
    VenueRow{types::VenueId::okx,
             [](const std::shared_ptr<RestSource>& rest) -> std::shared_ptr<Venue> {
               return std::make_shared<OkxAdapter>(rest);
             }},
    VenueRow{types::VenueId::bitget,
             [](const std::shared_ptr<RestSource>& rest) -> std::shared_ptr<Venue> {
               return std::make_shared<BitgetAdapter>(rest);
             }},
    VenueRow{types::VenueId::gate,
             [](const std::shared_ptr<RestSource>& rest) -> std::shared_ptr<Venue> {
               return std::make_shared<GateAdapter>(rest);
             }},
    VenueRow{types::VenueId::mexc,
             [](const std::shared_ptr<RestSource>& rest) -> std::shared_ptr<Venue> {
               return std::make_shared<MexcAdapter>(rest);
             }},
    VenueRow{types::VenueId::htx,
             [](const std::shared_ptr<RestSource>& rest) -> std::shared_ptr<Venue> {
               return std::make_shared<HtxAdapter>(rest);
             }},
    VenueRow{types::VenueId::kucoin,
             [](const std::shared_ptr<RestSource>& rest) -> std::shared_ptr<Venue> {
               // The program's source posts too; a test's reading one leaves KuCoin without streams.
               return std::make_shared<KucoinAdapter>(rest, types::system_clock(),
                                                      std::dynamic_pointer_cast<RestPoster>(rest));
             }},
};

}  // namespace

VenueList venue_registry(const std::shared_ptr<RestSource>& rest) {
  VenueList adapters;
  for (const auto& row : venue_rows) {
    adapters.push_back(row.make(rest));
    assert(adapters.back()->venue() == row.venue);
  }
  return adapters;
}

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
  throw std::logic_error(fmt::format("no adapter for venue {}", types::venue_name(venue)));
}

}  // namespace kestrune::adapters
