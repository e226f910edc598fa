// One trade of every market, written as its venue documents the trade history answer of its REST API and
// the trade message of its stream: numbers as texts where the venue writes texts, times in the venue's
// seconds, milliseconds or nanoseconds, sizes in contracts where the venue counts contracts. "@ID@" stands
// where the trade's id goes, so that one shape carries any id, well formed or not.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/ws/ws_session.hpp"
#include "types/trade.hpp"
#include "types/venue.hpp"

namespace kestrune::fakes {

// The instant of every shape's trade.
inline constexpr std::int64_t shape_trade_ms = 1'700'000'000'123;
inline constexpr std::string_view shape_id_token = "@ID@";
inline constexpr std::string_view shape_symbol = "BTCUSDT";

struct TradeShape {
  types::VenueId venue = types::VenueId::binance;
  bool spot = false;
  std::string_view native;             // the venue's name of BTCUSDT on the market
  double contract_size = 1.0;          // base units per contract of the market
  std::string_view instrument_path;    // part of the address of the instrument request, when sizes need one
  std::string_view instrument_answer;  // its answer
  std::string_view rest_answer;        // the trade history answer
  std::string_view stream_message;     // the stream message
  std::string_view id;                 // the trade's id as the venue writes it (a text's content, or digits)
  types::Trade trade;                  // the trade both carry, its id left 0
};

// Both markets of every venue, in venue order, perpetual first: the fifteen the venues serve, and MEXC spot,
// which is not served and carries none.
std::span<const TradeShape> trade_shapes();

// `text` with `id` in place of every "@ID@".
std::string with_id(std::string_view text, std::string_view id);

// The trades the venue's adapter reads off the shape's REST answer and off its stream message, with `id`
// in place of the shape's id.
std::expected<std::vector<types::Trade>, std::string> rest_trades(const TradeShape& shape, std::string_view id);
std::vector<types::Trade> stream_trades(const TradeShape& shape, std::string_view id);

// The venue's stream frame parser for the shape's market, knowing the shape's instrument.
adapters::FrameParser stream_parser(const TradeShape& shape);

}  // namespace kestrune::fakes
