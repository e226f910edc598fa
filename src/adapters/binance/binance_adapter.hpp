// The Binance adapter (venue 0): USD-M futures and spot market data over REST on the Binance budget, and
// live trades from the combined aggregate-trade streams.
#pragma once

#include <memory>

#include "adapters/binance/binance_meta.hpp"
#include "adapters/rest_venue.hpp"

namespace kestrune::adapters {

class BinanceAdapter final : public RestVenue {
public:
  // The clock must outlive the adapter (the system clock does).
  explicit BinanceAdapter(std::shared_ptr<RestSource> rest, const types::Clock& clock = types::system_clock())
      : RestVenue(std::move(rest), clock) {}

  types::VenueId venue() const override { return types::VenueId::binance; }
  std::string native_symbol(bool /*spot*/, std::string_view symbol) const override { return std::string(symbol); }
  VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) override;
  boost::asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string> symbols, StreamSink sink) override;
  // trades_after with no upper identifier.
  VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                     std::int64_t since_ms) override;
  // From after_id (1 or more) or else from since_ms, by identifier, up to 30 pages; until_id (1 or more) is
  // an exclusive upper bound. Trades come in the order Binance sent them.
  VenueCall<std::vector<types::Trade>> trades_after(bool spot, std::string symbol, std::int64_t after_id,
                                                    std::int64_t since_ms, std::int64_t until_id) override;
  VenueCall<std::vector<types::LiveCandle>> klines(std::string symbol, std::string interval, std::int64_t start_ms,
                                                   std::int64_t end_ms) override;
  VenueCall<std::vector<types::LiveCandle>> spot_klines(std::string symbol, std::string interval,
                                                        std::int64_t start_ms, std::int64_t end_ms) override;
  VenueCall<types::OiPoint> open_interest(std::string symbol) override;
  VenueCall<types::FundingPoint> funding(std::string symbol) override;
  VenueCall<std::vector<types::FundingPoint>> funding_history(std::string symbol, std::uint32_t limit) override;
  // Pages back in time from now, at most 18 pages; answered oldest first.
  VenueCall<std::vector<types::OiPoint>> oi_history(std::string symbol) override;
  // Never fails: a ratio whose request fails reads as 0.
  VenueCall<std::optional<types::PositioningPoint>> positioning(std::string symbol) override;
  VenueCall<TradesPage> trades_between(bool spot, std::string symbol, std::int64_t from_ms, std::int64_t to_ms,
                                       std::uint32_t page_limit) override;
  std::size_t stream_chunk() const override { return binance_stream_chunk; }

  static constexpr std::size_t binance_stream_chunk = 200;

private:
  VenueCall<std::vector<types::LiveCandle>> candles(bool spot, std::string symbol, std::string interval,
                                                    std::int64_t start_ms, std::int64_t end_ms);

  ExchangeInfoCache exchange_info_;
};

}  // namespace kestrune::adapters
