// The Gate adapter (venue 4): v4 market data of the USDT-settled perpetual futures and spot markets over
// REST on the Gate budget, and live trades from Gate's spot and futures WebSockets. Pairs and contracts go
// by Gate's names (BTC_USDT; US100USDT is NAS100_USDT); futures sizes count contracts, turned into base
// units by each contract's multiplier, learnt from its document.
#pragma once

#include <memory>

#include "adapters/contract_venue.hpp"

namespace kestrune::adapters {

class GateAdapter final : public ContractVenue {
public:
  // The clock must outlive the adapter (the system clock does).
  explicit GateAdapter(std::shared_ptr<RestSource> rest, const types::Clock& clock = types::system_clock())
      : ContractVenue(std::move(rest), clock) {}

  types::VenueId venue() const override { return types::VenueId::gate; }
  std::string native_symbol(bool spot, std::string_view symbol) const override;
  // Futures meta learns the contract's multiplier, and fails when the document gives none.
  VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) override;
  // Futures sessions learn every missing multiplier first, one after another; one that cannot be learnt
  // fails the session before it connects.
  boost::asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string> symbols, StreamSink sink) override;
  // The last 1000 trades; after_id is not used.
  VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                     std::int64_t since_ms) override;
  VenueCall<types::OiPoint> open_interest(std::string symbol) override;
  VenueCall<types::FundingPoint> funding(std::string symbol) override;
};

}  // namespace kestrune::adapters
