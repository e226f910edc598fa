// The Bitget adapter (venue 3): v2 market data of the USDT-margined perpetual futures and spot markets over
// REST on the Bitget budget, and live trades from the public WebSocket. Bitget's symbols are the hub's own
// (BTCUSDT) and its sizes are in base units, so the adapter keeps no state and takes no lock.
#pragma once

#include <memory>

#include "adapters/rest_venue.hpp"

namespace kestrune::adapters {

class BitgetAdapter final : public RestVenue {
public:
  // The clock must outlive the adapter (the system clock does).
  explicit BitgetAdapter(std::shared_ptr<RestSource> rest, const types::Clock& clock = types::system_clock())
      : RestVenue(std::move(rest), clock) {}

  types::VenueId venue() const override { return types::VenueId::bitget; }
  std::string native_symbol(bool /*spot*/, std::string_view symbol) const override { return std::string(symbol); }
  VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) override;
  boost::asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string> symbols, StreamSink sink) override;
  // The last 100 fills.
  VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                     std::int64_t since_ms) override;
  VenueCall<types::OiPoint> open_interest(std::string symbol) override;
  VenueCall<types::FundingPoint> funding(std::string symbol) override;
};

}  // namespace kestrune::adapters
