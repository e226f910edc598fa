// OKX v5: the trades channel of the public stream for swaps and spot alike, swap sizes in contracts of the
// instrument's ctVal; instruments, funding, open interest, tickers and recent trades; other history lists
// are empty.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "client_json.hpp"
#include "fake_symbols.hpp"
#include "types/symbols.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

// venue_of_host() compares these with the Host header's name for an exact match, so a host left
// out here gets the empty list for outside hosts and never reaches rest() below.
constexpr std::array<std::string_view, 1> rest_hosts{"www.okx.com"};
// One stream serves both markets; the instrument id tells them apart.
constexpr std::array routes{StreamRoute{"ws.okx.com", "/ws/v5/public", false}};
// Told apart by this ending alone: "BTC-USDT-SWAP" is a swap and "BTC-USDT" is spot, and so is an
// id that is empty or misspelt.
constexpr std::string_view swap_suffix = "-SWAP";

// Swaps the two arguments round, since VenueFake passes the market first and okx_inst_id() takes
// the symbol first.
std::string native(bool spot, std::string_view symbol) {
  return types::okx_inst_id(symbol, spot);
}

// Empty for spot, whose sizes are in the coin itself. For swaps it is the coin amount of one
// contract: at "0.01", 5 contracts of BTCUSDT are 0.05 BTC. instrument() announces the same value
// as ctVal, so a client that multiplies by ctVal gets back the size the trade was made with;
// change it here and both follow.
std::string_view contract_size(bool spot, std::string_view symbol) {
  if (spot) {
    return {};
  }
  return symbol == "BTCUSDT" ? "0.01" : "0.1";
}

// Answers each subscribe argument with its own acknowledgement, added after the replies
// subscribe_args() already made. The market comes from the instrument id and not from the route,
// whose flag is false for spot too, so that parameter stays unnamed.
ClientAnswer on_client_text(std::string_view text, bool /*spot*/, std::int64_t /*now_ms*/) {
  auto [replies, args] = subscribe_args(text);
  ClientAnswer answer{.replies = std::move(replies), .subscribed = {}};
  for (const auto& arg : args) {
    const auto inst_id = member_text(arg, "instId");
    const auto channel = member_text(arg, "channel");
    // Acknowledged before the stream is looked up, so an unknown channel or instrument also gets a
    // "subscribe" event. The client then sees a quiet subscription, and only the line on stderr
    // tells why.
    answer.replies.push_back(fmt::format(R"({{"event":"subscribe","arg":{{"channel":"{}","instId":"{}"}},"connId":"fake-okx"}})",
                                         channel, inst_id));
    auto stream = channel == "trades" ? wire_stream(okx_fake(), !inst_id.ends_with(swap_suffix), inst_id) : std::nullopt;
    if (stream) {
      answer.subscribed.push_back(std::move(*stream));
    } else {
      fmt::print(stderr, "fake exchanges: okx has no stream '{}' '{}'\n", channel, inst_id);
    }
  }
  return answer;
}

// OKX gives the taker's side: when the buyer was the maker, the taker sold, so buyer_maker true
// becomes "sell".
std::string trade_row(const WireTrade& trade) {
  return fmt::format(R"({{"instId":"{}","tradeId":"{}","px":"{}","sz":"{}","side":"{}","ts":"{}","count":"1"}})",
                     trade.stream.native, trade.id, trade.price, trade.size, trade.buyer_maker ? "sell" : "buy",
                     trade.time_ms);
}

// Needs at least one trade, all of one stream: the frame's instId is read from the first and
// stands for the whole list.
std::string trades_text(std::span<const WireTrade> trades) {
  return fmt::format(R"({{"arg":{{"channel":"trades","instId":"{}"}},"data":[{}]}})", trades.front().stream.native,
                     trade_rows(trades, trade_row));
}

// A row of /market/trades: the stream's row without its count.
std::string history_row(const WireTrade& trade) {
  return fmt::format(R"({{"instId":"{}","side":"{}","sz":"{}","px":"{}","source":"0","tradeId":"{}","ts":"{}"}})",
                     trade.stream.native, trade.buyer_maker ? "sell" : "buy", trade.size, trade.price, trade.id,
                     trade.time_ms);
}

// answer_rest() asks this before it calls rest(), and fills ask.history from the stream returned.
// A new path that serves trades must therefore be named here as well as in rest(), or its history
// has no stream behind it.
std::optional<WireStream> history_stream(const RestAsk& ask) {
  const auto inst_id = ask.param("instId");
  return ask.path == "/api/v5/market/trades" ? wire_stream(okx_fake(), !inst_id.ends_with(swap_suffix), inst_id)
                                             : std::nullopt;
}

std::string instrument(const FakeSymbol& symbol, bool spot) {
  const auto tick = decimal_text(1, symbol.price_decimals);
  const auto inst_id = native(spot, symbol.symbol);
  if (spot) {
    return fmt::format(
        R"({{"instType":"SPOT","instId":"{}","baseCcy":"{}","quoteCcy":"USDT","settleCcy":"","ctVal":"","ctMult":"",)"
        R"("ctValCcy":"","lotSz":"{}","minSz":"{}","tickSz":"{}","state":"live"}})",
        inst_id, base_asset(symbol), decimal_text(1, symbol.lot_decimals), decimal_text(1, symbol.lot_decimals), tick);
  }
  // Sizes count contracts here: with lotSz and minSz of 1, a ctVal of 0.01 and a ctMult of 1, the
  // smallest BTCUSDT order is 0.01 BTC. The spot row above takes its lot from the symbol's
  // decimals and leaves ctVal empty.
  return fmt::format(
      R"({{"instType":"SWAP","instId":"{}","uly":"{}-USDT","instFamily":"{}-USDT","baseCcy":"","quoteCcy":"",)"
      R"("settleCcy":"USDT","ctVal":"{}","ctMult":"1","ctValCcy":"{}","ctType":"linear","lotSz":"1","minSz":"1",)"
      R"("tickSz":"{}","state":"live"}})",
      inst_id, base_asset(symbol), base_asset(symbol), contract_size(false, symbol.symbol), base_asset(symbol), tick);
}

// `rows` is the inside of the array, already joined by commas; an empty string gives a successful
// answer with no rows.
std::string okx_data(const std::string& rows) {
  return fmt::format(R"({{"code":"0","msg":"","data":[{}]}})", rows);
}

std::optional<std::string> rest(const RestAsk& ask) {
  const auto now = ask.now_ms;
  if (ask.path == "/api/v5/public/instruments") {
    // Any other instType, or none, is answered with swaps.
    const bool spot = ask.param("instType") == "SPOT";
    return okx_data(rows_named(ask.param("instId"), name_on(okx_fake(), spot),
                           [&](const FakeSymbol& symbol) { return instrument(symbol, spot); }));
  }
  if (ask.path == "/api/v5/public/funding-rate") {
    return okx_data(rows_named(ask.param("instId"), name_on(okx_fake(), false), [&](const FakeSymbol& symbol) {
      const auto next = next_funding_ms(now);
      // The following funding is 8 × 3,600,000 = 28,800,000 ms, or eight hours, after the next
      // one, so the two times always show an eight-hour interval.
      return fmt::format(
          R"({{"instType":"SWAP","instId":"{}","fundingRate":"0.0001","nextFundingRate":"","fundingTime":"{}",)"
          R"("nextFundingTime":"{}","ts":"{}"}})",
          native(false, symbol.symbol), next, next + 8 * 3'600'000, now);
    }));
  }
  if (ask.path == "/api/v5/public/open-interest") {
    return okx_data(rows_named(ask.param("instId"), name_on(okx_fake(), false), [&](const FakeSymbol& symbol) {
      return fmt::format(R"({{"instType":"SWAP","instId":"{}","oi":"100000","oiCcy":"1000","oiUsd":"{}000","ts":"{}"}})",
                         native(false, symbol.symbol), base_price_text(symbol), now);
    }));
  }
  if (ask.path == "/api/v5/market/tickers") {
    // The query is not read, and the rows are swaps whatever instType asks for. Each price field
    // repeats the base price, so the change over 24 hours comes out as zero.
    return okx_data(joined_rows("", [&](const FakeSymbol& symbol) {
      const auto price = base_price_text(symbol);
      return fmt::format(
          R"({{"instType":"SWAP","instId":"{}","last":"{}","lastSz":"1","askPx":"{}","askSz":"1","bidPx":"{}",)"
          R"("bidSz":"1","open24h":"{}","high24h":"{}","low24h":"{}","volCcy24h":"1000","vol24h":"100000",)"
          R"("sodUtc0":"{}","sodUtc8":"{}","ts":"{}"}})",
          native(false, symbol.symbol), price, price, price, price, price, price, price, price, now);
    }));
  }
  // The newest first, up to "limit" (100 by default, at most 500).
  if (ask.path == "/api/v5/market/trades") {
    // The clamp keeps odd limits in range: 0 asks for 1 trade, 1000 for 500, and a request without
    // a limit gets 100.
    return okx_data(newest_first_rows(ask.history.newest(std::clamp<std::int64_t>(ask.number("limit", 100), 1, 500)),
                                      history_row));
  }
  // Their answer has the same text as unknown_rest below; listing them only keeps answer_rest()
  // from reporting these expected requests on stderr as gaps.
  constexpr std::array<std::string_view, 3> empty_lists{"/api/v5/market/history-candles", "/api/v5/market/candles",
                                                        "/api/v5/public/funding-rate-history"};
  if (path_in(ask.path, empty_lists)) {
    return okx_data("");
  }
  // Makes answer_rest() log the path and send unknown_rest.
  return std::nullopt;
}

}  // namespace

const VenueFake& okx_fake() {
  // Built on the first call. The initialiser only stores function addresses and views of the
  // constants above, so none of the functions that call okx_fake() themselves runs while it is
  // still being built.
  static const VenueFake fake{.venue = types::VenueId::okx,
                              .rest_hosts = rest_hosts,
                              .routes = routes,
                              .native = native,
                              .contract_size = contract_size,
                              .on_client_text = on_client_text,
                              .trades_text = trades_text,
                              .perp_frame_trades = list_frame_trades,
                              .spot_frame_trades = list_frame_trades,
                              .rest = rest,
                              .history_stream = history_stream,
                              .unknown_rest = R"({"code":"0","msg":"","data":[]})"};
  return fake;
}

}  // namespace kestrune::e2e
