// One fake venue as a row of data and small functions: its hosts, its stream routes, how it reads a client's
// frames and writes trades, and its REST answers. The server (fake_exchanges.cpp) is the same for all.
#pragma once

#include <cassert>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fake_symbols.hpp"
#include "trade_history.hpp"
#include "types/venue.hpp"

namespace kestrune::e2e {

struct WireStream {
  std::string native;  // the venue's name of the instrument
  std::string symbol;  // the program's name
  bool spot = false;
  bool operator==(const WireStream&) const = default;
};

struct WireTrade {
  const WireStream& stream;
  std::int64_t id = 0;
  std::string price;  // decimal text
  std::string size;   // decimal text in base units, or whole contracts where the market counts contracts
  std::int64_t lots = 0;
  bool buyer_maker = false;
  std::int64_t time_ms = 0;
};

// What one client frame asks for: texts to answer with, in the venue's framing, and streams it subscribes.
struct ClientAnswer {
  std::vector<std::string> replies;
  std::vector<WireStream> subscribed;
};

struct StreamRoute {
  std::string_view host;
  std::string_view path;
  bool spot = false;
};

struct RestAsk {
  std::string method;
  std::string host;
  std::string path;
  std::map<std::string, std::string, std::less<>> query;
  std::int64_t now_ms = 0;
  // The trades the stream whose history is asked for has made: those it sent and those a gap kept from its
  // clients, back to its first. Empty for other asks.
  TradeHistory history;
  // How long ago Bybit's open interest stopped; 0 when it is live.
  std::int64_t oi_stale_ms = 0;

  std::string_view param(std::string_view name) const;
  // The parameter as a whole number; `fallback` when it is missing or not one.
  std::int64_t number(std::string_view name, std::int64_t fallback) const;
};

struct VenueFake {
  types::VenueId venue;
  std::span<const std::string_view> rest_hosts;
  std::span<const StreamRoute> routes;
  std::string (*native)(bool spot, std::string_view symbol);
  // Base units per contract as the venue's metadata writes it; empty where sizes are base units.
  std::string_view (*contract_size)(bool spot, std::string_view symbol);
  // The native names of the streams the upgrade's target names (Binance); null where clients subscribe by
  // message.
  std::vector<std::string> (*target_streams)(std::string_view target) = nullptr;
  ClientAnswer (*on_client_text)(std::string_view text, bool spot, std::int64_t now_ms) = nullptr;
  // One frame of one stream's trades, in order; it is given at most frame_trades(spot) of them.
  std::string (*trades_text)(std::span<const WireTrade> trades) = nullptr;
  // The most trades a frame of each market carries: more than one where the venue's trade message holds a
  // list.
  std::int64_t perp_frame_trades = 1;
  std::int64_t spot_frame_trades = 1;
  // The answer's body; none for a path the fake does not know.
  std::optional<std::string> (*rest)(const RestAsk& ask) = nullptr;
  // The stream whose trade history the ask is for; none for other asks.
  std::optional<WireStream> (*history_stream)(const RestAsk& ask) = nullptr;
  // The trade's id as the venue's frames and history write it, where it is no plain number; null: the
  // script's number.
  std::string (*id_text)(const WireTrade& trade) = nullptr;
  std::string_view unknown_rest;                              // a well-formed empty answer for such paths
  std::string (*greeting)(std::int64_t now_ms) = nullptr;     // null: the server says nothing first
  std::string (*server_ping)(std::int64_t now_ms) = nullptr;  // null: only the client pings
  bool gzip_frames = false;                                   // every server frame is gzip in a binary frame

  std::int64_t frame_trades(bool spot) const { return spot ? spot_frame_trades : perp_frame_trades; }
};

const VenueFake& binance_fake();
const VenueFake& bybit_fake();
const VenueFake& okx_fake();
const VenueFake& bitget_fake();
const VenueFake& gate_fake();
const VenueFake& mexc_fake();
const VenueFake& htx_fake();
const VenueFake& kucoin_fake();

// The row functions of venues that name instruments as the program does, and count sizes in base units.
std::string same_native(bool spot, std::string_view symbol);
std::string_view no_contract_size(bool spot, std::string_view symbol);

// How many trades a fake puts in one frame where the venue's trade message holds a list.
inline constexpr std::int64_t list_frame_trades = 64;

// trades_text of a venue whose trade message holds one trade, written by `text`.
template <std::string (*text)(const WireTrade&)>
std::string one_trade_frame(std::span<const WireTrade> trades) {
  assert(trades.size() == 1);
  return text(trades.front());
}

// The rows `row` writes of the trades, joined with commas: the list a venue's trade message holds.
std::string trade_rows(std::span<const WireTrade> trades, std::string (*row)(const WireTrade&));

// Whether the path is one of the list: the history paths each venue answers with an empty list.
bool path_in(std::string_view path, std::span<const std::string_view> paths);

// The scripted trade as the venue writes it: sizes in base units, or in whole contracts where the market
// counts contracts (`contract` is the contract size, empty where it counts base units).
WireTrade wire_trade(const WireStream& stream, const ScriptedTrade& scripted, std::string_view contract,
                     std::int64_t time_ms);

// The rows `row` writes of trades listed oldest first, newest first: the order of most venues' trade histories.
std::string newest_first_rows(std::span<const WireTrade> trades, std::string (*row)(const WireTrade&));

// The stream of the fake symbol the venue names `native` on that market when `path` is the market's trade
// history path: the history_stream of venues that name the instrument by a parameter.
std::optional<WireStream> history_named(const VenueFake& venue, const RestAsk& ask, std::string_view path, bool spot,
                                        std::string_view param);

// The venue's name of each fake symbol on one market, as rows_named asks for it.
inline auto name_on(const VenueFake& venue, bool spot) {
  return [&venue, spot](const FakeSymbol& symbol) { return venue.native(spot, symbol.symbol); };
}

// Every fake venue, in venue order.
std::span<const VenueFake* const> venue_fakes();

// The stream of the fake symbol the venue names `native` on that market; none for a name it does not list.
std::optional<WireStream> wire_stream(const VenueFake& venue, bool spot, std::string_view native);

}  // namespace kestrune::e2e
