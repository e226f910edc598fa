// The HTX adapter (venue 6): market data of the spot market and the USDT-margined linear swaps over REST on
// the HTX budget, and live trades from the two WebSockets. Spot goes by HTX's lower-case names (btcusdt),
// swaps by contract codes (BTC-USDT); swap sizes count contracts, turned into base units by each contract's
// size, learnt from its contract information.
#pragma once

#include <memory>

#include "adapters/contract_venue.hpp"

namespace kestrune::adapters {

class HtxAdapter final : public ContractVenue {
public:
  // The clock must outlive the adapter (the system clock does).
  explicit HtxAdapter(std::shared_ptr<RestSource> rest, const types::Clock& clock = types::system_clock())
      : ContractVenue(std::move(rest), clock) {}

  types::VenueId venue() const override { return types::VenueId::htx; }
  std::string native_symbol(bool spot, std::string_view symbol) const override;
  // Swap meta learns the contract size, and fails when HTX gives none.
  VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) override;
  // Swap sessions learn every missing contract size first, one after another; one that cannot be learnt
  // fails the session before it connects.
  boost::asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string> symbols, StreamSink sink) override;
  // The last 2000 spot or 300 swap trades; after_id is not used.
  VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                     std::int64_t since_ms) override;
  VenueCall<types::OiPoint> open_interest(std::string symbol) override;
  VenueCall<types::FundingPoint> funding(std::string symbol) override;
};

}  // namespace kestrune::adapters
