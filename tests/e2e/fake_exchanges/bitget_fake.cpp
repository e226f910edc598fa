// Bitget v2: the trade channel of the public stream for USDT futures and spot, the spot symbol and futures
// contract documents, the futures ticker with funding and holdings, and recent fills; candle lists are
// empty.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "client_json.hpp"
#include "fake_symbols.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

// Plays Bitget's public trade stream and REST documents for both markets from the shared fake
// symbols. A subscribe message passes through on_client_text, which acknowledges each argument and
// turns the trade ones into streams; trades_text then writes their trades as frames. rest() serves
// instruments, tickers and recent fills in one success envelope. The market comes from "instType"
// on the stream and from the path over REST.
constexpr std::array<std::string_view, 1> rest_hosts{"api.bitget.com"};
// One stream serves both markets; the instrument type tells them apart.
constexpr std::array routes{StreamRoute{"ws.bitget.com", "/v2/ws/public", false}};
constexpr std::string_view spot_type = "SPOT";

// The inverse of the test in on_client_text: a frame must carry the same instrument type that the
// client subscribed with, or the client cannot match it.
std::string_view inst_type(bool spot) {
  return spot ? spot_type : "USDT-FUTURES";
}

// The route's spot flag goes unused, because the single route is marked as not spot while it
// carries both markets.
ClientAnswer on_client_text(std::string_view text, bool /*spot*/, std::int64_t /*now_ms*/) {
  auto [replies, args] = subscribe_args(text);
  ClientAnswer answer{.replies = std::move(replies), .subscribed = {}};
  for (const auto& arg : args) {
    const auto channel = member_text(arg, "channel");
    const auto type = member_text(arg, "instType");
    const auto inst_id = member_text(arg, "instId");
    // The acknowledgement echoes the argument's own three values, so a client can pair each reply
    // with its request. It is added to the replies that subscribe_args has already made.
    answer.replies.push_back(fmt::format(
        R"({{"event":"subscribe","arg":{{"instType":"{}","channel":"{}","instId":"{}"}}}})", type, channel, inst_id));
    // Only SPOT selects the spot market; any other instrument type is looked up as futures.
    // Channels other than "trade" have no stream.
    auto stream = channel == "trade" ? wire_stream(bitget_fake(), type == spot_type, inst_id) : std::nullopt;
    if (stream) {
      answer.subscribed.push_back(std::move(*stream));
    } else {
      // An unknown stream is only reported on stderr, and the remaining arguments are still
      // handled.
      fmt::print(stderr, "fake exchanges: bitget has no stream '{}' '{}' '{}'\n", type, channel, inst_id);
    }
  }
  return answer;
}

// The side is the taker's. When the buyer is the maker, the buy order was resting and the seller
// hit it, so the row says "sell". Time and id are written as texts, unlike the bare "ts" of the
// frame around them.
std::string trade_row(const WireTrade& trade) {
  return fmt::format(R"({{"ts":"{}","price":"{}","size":"{}","side":"{}","tradeId":"{}"}})", trade.time_ms,
                     trade.price, trade.size, trade.buyer_maker ? "sell" : "buy", trade.id);
}

// A row of the fills: the stream's row with its symbol.
std::string fill_row(const WireTrade& trade) {
  // The side follows the same rule as in trade_row; keep the two alike, or one trade would change
  // sides between stream and history.
  return fmt::format(R"({{"tradeId":"{}","price":"{}","size":"{}","side":"{}","ts":"{}","symbol":"{}"}})", trade.id,
                     trade.price, trade.size, trade.buyer_maker ? "sell" : "buy", trade.time_ms, trade.stream.native);
}

std::optional<WireStream> history_stream(const RestAsk& ask) {
  const bool spot = ask.path == "/api/v2/spot/market/fills";
  return spot || ask.path == "/api/v2/mix/market/fills" ? wire_stream(bitget_fake(), spot, ask.param("symbol"))
                                                        : std::nullopt;
}

std::string trades_text(std::span<const WireTrade> trades) {
  // Needs at least one trade, since back() on an empty span is undefined. All trades must belong
  // to one stream, because the last one names the instrument for the whole frame.
  const auto& last = trades.back();
  return fmt::format(
      R"({{"action":"update","arg":{{"instType":"{}","channel":"trade","instId":"{}"}},"data":[{}],"ts":{}}})",
      inst_type(last.stream.spot), last.stream.native, trade_rows(trades, trade_row), last.time_ms);
}

std::string spot_symbol(const FakeSymbol& symbol) {
  return fmt::format(
      R"({{"symbol":"{}","baseCoin":"{}","quoteCoin":"USDT","minTradeAmount":"0","maxTradeAmount":"10000000000",)"
      R"("pricePrecision":"{}","quantityPrecision":"{}","quotePrecision":"8","status":"online","minTradeUSDT":"1"}})",
      symbol.symbol, base_asset(symbol), symbol.price_decimals, symbol.lot_decimals);
}

// Precision appears in two forms that must agree: three lot decimals give a "volumePlace" of 3 and
// a "sizeMultiplier" of 0.001, which is also the smallest trade.
std::string contract(const FakeSymbol& symbol) {
  return fmt::format(
      R"({{"symbol":"{}","baseCoin":"{}","quoteCoin":"USDT","pricePlace":"{}","priceEndStep":"1","volumePlace":"{}",)"
      R"("sizeMultiplier":"{}","minTradeNum":"{}","minTradeUSDT":"5","symbolType":"perpetual","symbolStatus":"normal",)"
      R"("fundInterval":"8"}})",
      symbol.symbol, base_asset(symbol), symbol.price_decimals, symbol.lot_decimals, decimal_text(1, symbol.lot_decimals),
      decimal_text(1, symbol.lot_decimals));
}

std::string ticker(const FakeSymbol& symbol, std::int64_t now_ms) {
  const auto price = base_price_text(symbol);
  // The placeholders are filled by position: five prices, the time, then four prices. A field
  // added in the middle shifts all that follow.
  return fmt::format(
      R"({{"symbol":"{}","lastPr":"{}","askPr":"{}","bidPr":"{}","bidSz":"1","askSz":"1","high24h":"{}",)"
      R"("low24h":"{}","ts":"{}","change24h":"0","baseVolume":"1000","quoteVolume":"1000000","usdtVolume":"1000000",)"
      R"("openUtc":"{}","changeUtc24h":"0","indexPrice":"{}","fundingRate":"0.0001","holdingAmount":"1000",)"
      R"("deliveryStartTime":null,"deliveryTime":null,"deliveryStatus":"","open24h":"{}","markPrice":"{}"}})",
      symbol.symbol, price, price, price, price, price, now_ms, price, price, price, price);
}

// Takes rows already joined with commas and adds the brackets itself, so an empty text gives a
// successful answer with an empty list.
std::string bitget_data(const std::string& rows, std::int64_t now_ms) {
  return fmt::format(R"({{"code":"00000","msg":"success","requestTime":{},"data":[{}]}})", now_ms, rows);
}

std::optional<std::string> rest(const RestAsk& ask) {
  const auto only = ask.param("symbol");
  if (ask.path == "/api/v2/spot/public/symbols") {
    return bitget_data(joined_rows(only, spot_symbol), ask.now_ms);
  }
  if (ask.path == "/api/v2/mix/market/contracts") {
    return bitget_data(joined_rows(only, contract), ask.now_ms);
  }
  if (ask.path == "/api/v2/mix/market/ticker" || ask.path == "/api/v2/mix/market/tickers") {
    // The single and the list path share one answer, as "data" is an array in both; a given symbol
    // just narrows it.
    return bitget_data(joined_rows(only, [&](const FakeSymbol& symbol) { return ticker(symbol, ask.now_ms); }), ask.now_ms);
  }
  // The newest first, up to "limit" (100 by default, at most 1000 on futures and 500 on spot).
  if (ask.path == "/api/v2/spot/market/fills" || ask.path == "/api/v2/mix/market/fills") {
    // The path sets the cap: limit=800 gives up to 500 fills on spot and 800 on futures.
    const auto most = ask.path.starts_with("/api/v2/spot") ? 500 : 1000;
    return bitget_data(newest_first_rows(ask.history.newest(std::clamp<std::int64_t>(ask.number("limit", 100), 1, most)),
                                         fill_row),
                       ask.now_ms);
  }
  constexpr std::array<std::string_view, 2> empty_lists{"/api/v2/mix/market/candles", "/api/v2/spot/market/candles"};
  if (path_in(ask.path, empty_lists)) {
    return bitget_data("", ask.now_ms);
  }
  return std::nullopt;
}

}  // namespace

const VenueFake& bitget_fake() {
  // Both markets use list_frame_trades, which fits trades_text: its "data" array can hold several
  // trades in one frame.
  static const VenueFake fake{.venue = types::VenueId::bitget,
                              .rest_hosts = rest_hosts,
                              .routes = routes,
                              .native = same_native,
                              .contract_size = no_contract_size,
                              .on_client_text = on_client_text,
                              .trades_text = trades_text,
                              .perp_frame_trades = list_frame_trades,
                              .spot_frame_trades = list_frame_trades,
                              .rest = rest,
                              .history_stream = history_stream,
                              .unknown_rest = R"({"code":"00000","msg":"success","data":[]})"};
  return fake;
}

}  // namespace kestrune::e2e
