// The one interface every exchange adapter implements: seventeen operations in a fixed order. Six of them
// have defaults here that an adapter keeps unless it offers the operation itself.
//
// Asynchronous operations are coroutines on `this`: the caller keeps its shared handle to the adapter alive
// until the operation completes. Every operation may run concurrently with any other on the same adapter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "adapters/stream_sink.hpp"
#include "types/market_records.hpp"
#include "types/trade.hpp"
#include "types/venue.hpp"

namespace kestrune::adapters {

template <typename T>
using VenueResult = std::expected<T, std::string>;
template <typename T>
using VenueCall = boost::asio::awaitable<VenueResult<T>>;

// A time range read page by page: complete is false when the page limit stopped the reading early.
struct TradesPage {
  std::vector<types::Trade> trades;
  bool complete = false;
  bool operator==(const TradesPage&) const = default;
};

// Market flags are true for spot and false for the perpetual market; times are ms since the Unix epoch.
class Venue {
public:
  virtual ~Venue() = default;

  // 0: the venue index.
  virtual types::VenueId venue() const = 0;
  // 1: whether the venue's live stream covers that market; the venue table's row by default.
  virtual bool serves_market(bool spot) const;
  // 2: the venue's own name of the instrument; never fails.
  virtual std::string native_symbol(bool spot, std::string_view symbol) const = 0;
  // 3
  virtual VenueCall<types::SymbolMeta> meta(bool spot, std::string symbol) = 0;
  // 4: one live connection for these symbols: the sink is told once it is subscribed, then takes its trades in
  // batches. An error text that contains "not supported" means the venue cannot stream that market.
  virtual boost::asio::awaitable<StreamResult> stream(bool spot, std::vector<std::string> symbols,
                                                      StreamSink sink) = 0;
  // 5: after_id 0 means none.
  virtual VenueCall<std::vector<types::Trade>> recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                             std::int64_t since_ms) = 0;
  // 6: default: recent_trades with the same first four arguments; until_id is not used.
  virtual VenueCall<std::vector<types::Trade>> trades_after(bool spot, std::string symbol, std::int64_t after_id,
                                                            std::int64_t since_ms, std::int64_t until_id);
  // 7: the perpetual market's candles. Default: fails with "{venue} klines: not supported on this venue (TODO)"
  // before any request.
  virtual VenueCall<std::vector<types::LiveCandle>> klines(std::string symbol, std::string interval,
                                                           std::int64_t start_ms, std::int64_t end_ms);
  // 8: default: fails with "no spot klines".
  virtual VenueCall<std::vector<types::LiveCandle>> spot_klines(std::string symbol, std::string interval,
                                                                std::int64_t start_ms, std::int64_t end_ms);
  // 9
  virtual VenueCall<types::OiPoint> open_interest(std::string symbol) = 0;
  // 10
  virtual VenueCall<types::FundingPoint> funding(std::string symbol) = 0;
  // 11: default: an empty list.
  virtual VenueCall<std::vector<types::FundingPoint>> funding_history(std::string symbol, std::uint32_t limit);
  // 12: default: an empty list.
  virtual VenueCall<std::vector<types::OiPoint>> oi_history(std::string symbol);
  // 13: default: none, without error.
  virtual VenueCall<std::optional<types::PositioningPoint>> positioning(std::string symbol);
  // 14: default: fails with "history not supported".
  virtual VenueCall<TradesPage> trades_between(bool spot, std::string symbol, std::int64_t from_ms, std::int64_t to_ms,
                                               std::uint32_t page_limit);
  // 15: whether a REST backfill may page this market's trade history by trade identifier; the venue
  // table's row by default.
  virtual bool pages_by_id(bool spot) const;
  // 16: the most symbols one live connection carries; never 0.
  virtual std::size_t stream_chunk() const;
};

inline constexpr std::string_view no_spot_klines_text = "no spot klines";
inline constexpr std::string_view history_not_supported_text = "history not supported";
inline constexpr std::size_t default_stream_chunk = 50;

}  // namespace kestrune::adapters
