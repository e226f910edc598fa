// The Bybit adapter (venue 1): v5 market data of the linear perpetual and spot markets over REST on the
// Bybit budget, and live trades from the public WebSocket. It keeps no state: every call is one or two
// requests, so its operations run concurrently without locks.
#pragma once

#include <memory>

#include "adapters/rest_venue.hpp"

namespace kestrune::adapters {

class BybitAdapter final : public RestVenue {
public:
  // The clock must outlive the adapter (the system clock does).
  explicit BybitAdapter(std::shared_ptr<RestSource> rest, const types::Clock& clock = types::system_clock())
      : RestVenue(std::move(rest), clock) {}

  types::VenueId venue() const override { return types::VenueId::bybit; }
  std::string native_symbol(bool /*spot*/, std::string_view symbol) const override { return std::string(symbol); }
  VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) override;
  boost::asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string> symbols, StreamSink sink) override;
  // The last 1000 trades; after_id is not used.
  VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                     std::int64_t since_ms) override;
  // One request of at most 1000 bars; fails with "bybit: unsupported interval {}" for an interval Bybit
  // has no bars of.
  VenueCall<std::vector<types::LiveCandle>> klines(std::string symbol, std::string interval, std::int64_t start_ms,
                                                   std::int64_t end_ms) override;
  VenueCall<types::OiPoint> open_interest(std::string symbol) override;
  VenueCall<types::FundingPoint> funding(std::string symbol) override;
  // At most 200 settlements, whatever the limit.
  VenueCall<std::vector<types::FundingPoint>> funding_history(std::string symbol, std::uint32_t limit) override;
  // The last 200 five-minute points, valued at today's mark price.
  VenueCall<std::vector<types::OiPoint>> oi_history(std::string symbol) override;
};

}  // namespace kestrune::adapters
