// The MEXC adapter (venue 5): contract REST market data of the USDT-margined perpetual contracts on the
// MEXC budget, and live deals from the contract WebSocket; MEXC's spot market is not served. Contracts go by
// MEXC's names (BTC_USDT; XAGUSDT is SILVER_USDT, US100USDT NAS100_USDT); deal sizes count contracts, turned
// into base units by each contract's size, learnt from its detail.
#pragma once

#include <memory>

#include "adapters/contract_venue.hpp"

namespace kestrune::adapters {

class MexcAdapter final : public ContractVenue {
public:
  // The clock must outlive the adapter (the system clock does).
  explicit MexcAdapter(std::shared_ptr<RestSource> rest, const types::Clock& clock = types::system_clock())
      : ContractVenue(std::move(rest), clock) {}

  types::VenueId venue() const override { return types::VenueId::mexc; }
  // The contract name, whatever the market.
  std::string native_symbol(bool spot, std::string_view symbol) const override;
  // Learns the contract size; spot fails with "mexc spot: not supported on this venue (TODO)" unasked.
  VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) override;
  // Learns every missing contract size first, one after another; one that cannot be learnt fails the session
  // before it connects. Spot fails with "mexc spot stream: not supported on this venue (TODO)".
  boost::asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string> symbols, StreamSink sink) override;
  // The last 100 deals; after_id is not used, and spot is an empty list unasked.
  VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                     std::int64_t since_ms) override;
  VenueCall<types::OiPoint> open_interest(std::string symbol) override;
  // The ticker first for the prices, then the funding rate; a failed ticker sends nothing more.
  VenueCall<types::FundingPoint> funding(std::string symbol) override;
};

}  // namespace kestrune::adapters
