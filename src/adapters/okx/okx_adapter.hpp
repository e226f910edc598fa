// The OKX adapter (venue 2): v5 market data of the perpetual swaps and spot pairs over REST on the OKX
// budget, and live trades from the public WebSocket. Instruments go by OKX's ids (BTC-USDT-SWAP); the
// contract sizes learnt from instrument metadata turn trade sizes in contracts into base units.
#pragma once

#include <memory>

#include "adapters/contract_sizes.hpp"
#include "adapters/rest_venue.hpp"

namespace kestrune::adapters {

class OkxAdapter final : public RestVenue {
public:
  // The clock must outlive the adapter (the system clock does).
  explicit OkxAdapter(std::shared_ptr<RestSource> rest, const types::Clock& clock = types::system_clock())
      : RestVenue(std::move(rest), clock) {}

  types::VenueId venue() const override { return types::VenueId::okx; }
  // BTC-USDT on spot, BTC-USDT-SWAP on the perpetual market.
  std::string native_symbol(bool spot, std::string_view symbol) const override;
  // Learns the instrument's contract size when OKX gives one above 0.
  VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) override;
  // Asks meta first, one symbol after another, for every instrument whose contract size is not known yet.
  boost::asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string> symbols, StreamSink sink) override;
  // The last 500 trades, by time then id; asks meta first while the contract size is not known.
  VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                     std::int64_t since_ms) override;
  // Back from end_ms in pages of 100 bars, at most 15 pages; a failed page fails the whole call. Fails
  // with "okx: unsupported interval {}" for an interval OKX has no bars of.
  VenueCall<std::vector<types::LiveCandle>> klines(std::string symbol, std::string interval, std::int64_t start_ms,
                                                   std::int64_t end_ms) override;
  VenueCall<types::OiPoint> open_interest(std::string symbol) override;
  VenueCall<types::FundingPoint> funding(std::string symbol) override;
  // At most 100 settlements, whatever the limit.
  VenueCall<std::vector<types::FundingPoint>> funding_history(std::string symbol, std::uint32_t limit) override;

private:
  // The instrument's contract size, learnt through meta when it is not known yet; 1 when meta fails.
  // The caller awaits it at once and keeps both texts alive meanwhile.
  boost::asio::awaitable<double> contract_size(bool spot, const std::string& symbol, const std::string& inst_id);

  ContractSizes contract_sizes_;
};

}  // namespace kestrune::adapters
