// Binance USD-M futures and spot: aggregate-trade streams named in the upgrade's target, the exchange
// information with its filters, premium index, open interest, klines, the aggregate trades and the depth
// snapshot (the depth stream is fake_depth's); the statistics series are binance_series_fake's, the month the
// unlock views read unlock_series_fake's, other history lists are empty.
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "binance_market_fake.hpp"
#include "binance_series_fake.hpp"
#include "binance_tools_fake.hpp"
#include "fake_candles.hpp"
#include "fake_depth.hpp"
#include "fake_symbols.hpp"
#include "net/ascii.hpp"
#include "unlock_series_fake.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

// Answers upgrade targets and REST asks in Binance's shapes, from the shared fake symbols and the
// trade history that comes with each ask. binance_fake() gathers the functions below into one
// table for the shared venue code. rest() offers an ask to four helper answerers before it looks
// at its own paths. Streams and REST history are written from the same WireTrade, so ids, prices
// and sizes agree between them. The functions here keep no state of their own: their clock is the
// now_ms they are given.
constexpr std::array<std::string_view, 2> rest_hosts{"fapi.binance.com", "api.binance.com"};
// The flag marks the spot route. The names target_streams returns carry no market, so BTCUSDT on
// futures and on spot differ only by the route.
constexpr std::array routes{StreamRoute{"fstream.binance.com", "/market/stream", false},
                            StreamRoute{"stream.binance.com", "/stream", true}};
constexpr std::string_view trade_suffix = "@aggTrade";
constexpr std::int64_t default_kline_limit = 500;
constexpr std::int64_t max_kline_limit = 1500;

// "…?streams=btcusdt@aggTrade/ethusdt@aggTrade" names BTCUSDT and ETHUSDT.
std::vector<std::string> target_streams(std::string_view target) {
  std::vector<std::string> names;
  const auto start = target.find("streams=");
  if (start == std::string_view::npos) {
    return names;
  }
  // Skips the eight characters of "streams=" and stops at the next query parameter:
  // "streams=btcusdt@aggTrade&x=1" leaves "btcusdt@aggTrade".
  auto list = target.substr(start + 8);
  list = list.substr(0, list.find('&'));
  while (!list.empty()) {
    const auto slash = list.find('/');
    const auto name = list.substr(0, slash);
    for (const auto& fake : fake_symbols) {
      // The suffix check has to come first. For a name shorter than the suffix the subtraction
      // wraps round and substr keeps the whole name, so a bare "btcusdt" would match. Names are
      // compared in lower case, and those of unknown symbols or other stream kinds are dropped
      // without a word.
      if (name.ends_with(trade_suffix) && name.substr(0, name.size() - trade_suffix.size()) == net::lower_ascii(fake.symbol)) {
        names.emplace_back(fake.symbol);
      }
    }
    // The last name needs its own case: npos + 1 is 0, so substr would return the same list again
    // and the loop would not end.
    list = slash == std::string_view::npos ? std::string_view{} : list.substr(slash + 1);
  }
  return names;
}

// Text frames neither subscribe nor get a reply, since the target has already named the streams.
ClientAnswer on_client_text(std::string_view /*text*/, bool /*spot*/, std::int64_t /*now_ms*/) {
  return {};
}

// One frame holds one trade. First and last trade id ("f" and "l") both repeat the aggregate's id,
// so each aggregate stands for a single trade. The stream name is in lower case while "s" keeps
// the native symbol, and "M" is added on spot only.
std::string trade_text(const WireTrade& trade) {
  return fmt::format(
      R"({{"stream":"{}{}","data":{{"e":"aggTrade","E":{},"s":"{}","a":{},"p":"{}","q":"{}","f":{},"l":{},"T":{},"m":{}{}}}}})",
      net::lower_ascii(trade.stream.native), trade_suffix, trade.time_ms, trade.stream.native, trade.id, trade.price, trade.size,
      trade.id, trade.id, trade.time_ms, trade.buyer_maker, trade.stream.spot ? R"(,"M":true)" : "");
}

// A row of aggTrades: the stream's event without its envelope.
std::string agg_trade_row(const WireTrade& trade) {
  // Field order and number formats follow trade_text's "data" object, so change both together or a
  // trade read over REST will no longer equal the streamed one.
  return fmt::format(R"({{"a":{},"p":"{}","q":"{}","f":{},"l":{},"T":{},"m":{}{}}})", trade.id, trade.price, trade.size,
                     trade.id, trade.id, trade.time_ms, trade.buyer_maker, trade.stream.spot ? R"(,"M":true)" : "");
}

// The path alone decides the market here, and any other path has no history stream. Calling
// binance_fake() is no loop during its set-up, because the table only stores this function's
// address.
std::optional<WireStream> history_stream(const RestAsk& ask) {
  const bool spot = ask.path == "/api/v3/aggTrades";
  return spot || ask.path == "/fapi/v1/aggTrades" ? wire_stream(binance_fake(), spot, ask.param("symbol")) : std::nullopt;
}

// From "fromId" on (the stream's first trade for an id before it), else from "startTime" to "endTime", both
// inclusive, oldest first, up to "limit" (500 by default, at most 1000); without either, the newest. The ids
// reach back to the stream's first trade, as Binance pages any id of its history.
std::string agg_trades(const RestAsk& ask) {
  constexpr std::int64_t default_limit = 500;
  constexpr std::int64_t max_limit = 1000;
  // Out-of-range limits are pulled in, not refused: 0 gives one row and 5000 gives 1000.
  const auto limit = std::clamp<std::int64_t>(ask.number("limit", default_limit), 1, max_limit);
  // -1 stands for a missing parameter, so the tests below use >= 0 and a time or id of 0 still
  // counts as given. When both are sent, "fromId" wins over "startTime".
  const auto from_id = ask.number("fromId", -1);
  const auto start = ask.number("startTime", -1);
  const auto end = ask.number("endTime", std::numeric_limits<std::int64_t>::max());
  std::vector<WireTrade> rows;
  if (from_id >= 0) {
    // The history counts from 0 while trade ids start at first_trade_id, so the id first_trade_id
    // + 7 becomes index 7.
    rows = ask.history.from(from_id - first_trade_id, limit);
  } else if (start >= 0) {
    // Taking the limit before cutting at "endTime" loses nothing: the rows are the oldest ones
    // from the start time, so whatever the limit dropped is later than the rows kept.
    rows = ask.history.from(ask.history.first_at(start), limit);
    // A stream's times never fall: those past the end are the last rows.
    while (!rows.empty() && rows.back().time_ms > end) {
      rows.pop_back();
    }
  } else {
    rows = ask.history.newest(limit);
  }
  return "[" + trade_rows(rows, agg_trade_row) + "]";
}

std::string symbol_info(const FakeSymbol& symbol, bool spot) {
  const auto base = base_asset(symbol);
  // One unit of the last decimal is the step: two price decimals give a tick of 0.01. Tick and lot
  // also serve as the minimum price and quantity, so the smallest order sits exactly on the grid.
  const auto tick = decimal_text(1, symbol.price_decimals);
  const auto lot = decimal_text(1, symbol.lot_decimals);
  // The markets need separate templates: spot has a NOTIONAL filter with "minNotional", futures a
  // MIN_NOTIONAL filter with "notional", and only futures carries the contract type, margin asset
  // and precisions.
  if (spot) {
    return fmt::format(
        R"({{"symbol":"{}","status":"TRADING","baseAsset":"{}","quoteAsset":"USDT","filters":[)"
        R"({{"filterType":"PRICE_FILTER","minPrice":"{}","maxPrice":"1000000.00","tickSize":"{}"}},)"
        R"({{"filterType":"LOT_SIZE","minQty":"{}","maxQty":"9000.00","stepSize":"{}"}},)"
        R"({{"filterType":"NOTIONAL","minNotional":"5.00","applyMinToMarket":true,"maxNotional":"9000000.00"}}]}})",
        symbol.symbol, base, tick, tick, lot, lot);
  }
  return fmt::format(
      R"({{"symbol":"{}","pair":"{}","contractType":"PERPETUAL","status":"TRADING","baseAsset":"{}",)"
      R"("quoteAsset":"USDT","marginAsset":"USDT","pricePrecision":{},"quantityPrecision":{},"filters":[)"
      R"({{"filterType":"PRICE_FILTER","minPrice":"{}","maxPrice":"1000000","tickSize":"{}"}},)"
      R"({{"filterType":"LOT_SIZE","minQty":"{}","maxQty":"1000","stepSize":"{}"}},)"
      R"({{"filterType":"MIN_NOTIONAL","notional":"5"}}]}})",
      symbol.symbol, symbol.symbol, base, symbol.price_decimals, symbol.lot_decimals, tick, tick, lot, lot);
}

std::string exchange_info(const RestAsk& ask, bool spot) {
  auto symbols = joined_rows(ask.param("symbol"), [&](const FakeSymbol& symbol) { return symbol_info(symbol, spot); });
  const auto tools = spot ? std::string() : tool_symbol_infos(ask.param("symbol"));
  // The comma goes in only when both sides have rows. An ask for one tool coin can leave the first
  // list empty, and a leading comma would break the JSON.
  symbols += symbols.empty() || tools.empty() ? tools : "," + tools;
  return fmt::format(R"({{"timezone":"UTC","serverTime":{},"rateLimits":[],"symbols":[{}]}})", ask.now_ms, symbols);
}

// Mark, index and settle price are all the base price, so the premium between mark and index is
// zero.
std::string premium_index(const FakeSymbol& symbol, std::int64_t now_ms) {
  const auto price = base_price_text(symbol);
  return fmt::format(
      R"({{"symbol":"{}","markPrice":"{}","indexPrice":"{}","estimatedSettlePrice":"{}","lastFundingRate":"0.00010000",)"
      R"("interestRate":"0.00010000","nextFundingTime":{},"time":{}}})",
      symbol.symbol, price, price, price, next_funding_ms(now_ms), now_ms);
}

// A flat day: open, high, low and last are all the base price and the change is zero. The window
// is the 86,400,000 ms, one day, that end now.
std::string ticker(const FakeSymbol& symbol, std::int64_t now_ms) {
  const auto price = base_price_text(symbol);
  return fmt::format(
      R"({{"symbol":"{}","priceChange":"0","priceChangePercent":"0.000","weightedAvgPrice":"{}","lastPrice":"{}",)"
      R"("lastQty":"1","openPrice":"{}","highPrice":"{}","lowPrice":"{}","volume":"1000","quoteVolume":"1000000",)"
      R"("openTime":{},"closeTime":{},"firstId":1,"lastId":2,"count":2}})",
      symbol.symbol, price, price, price, price, price, now_ms - 86'400'000, now_ms);
}

// [open time, open, high, low, close, volume, close time, quote volume, trades, taker-buy volume,
// taker-buy quote volume, ignore]; the quote volumes count every lot at the base price.
std::string kline_row(const FakeSymbol& symbol, const FakeCandle& candle) {
  const auto price = [&](std::int64_t ticks) { return decimal_text(ticks, symbol.price_decimals); };
  const auto base = [&](std::int64_t lots) { return decimal_text(lots, symbol.lot_decimals); };
  const auto quote = [&](std::int64_t lots) {
    // Multiplying whole lots by whole ticks keeps the value exact, and the decimals of both add
    // up. With three lot and two price decimals, 2 lots at 10000 ticks make 20000 at five
    // decimals, or 0.20000, which is 0.002 × 100.00.
    return decimal_text(lots * symbol.base_ticks, symbol.lot_decimals + symbol.price_decimals);
  };
  return fmt::format(R"([{},"{}","{}","{}","{}","{}",{},"{}",{},"{}","{}","0"])", candle.open_ms,
                     price(candle.open_ticks), price(candle.high_ticks), price(candle.low_ticks),
                     price(candle.close_ticks), base(candle.lots), candle.close_ms, quote(candle.lots), candle.trades,
                     base(candle.buy_lots), quote(candle.buy_lots));
}

std::optional<std::string> klines(const RestAsk& ask, const FakeSymbol& symbol) {
  const auto bar_ms = interval_ms(ask.param("interval"));
  // An interval that interval_ms does not know leaves the ask unanswered, as an unknown path does,
  // instead of giving an empty list.
  if (!bar_ms) {
    return std::nullopt;
  }
  const auto limit = std::clamp<std::int64_t>(ask.number("limit", default_kline_limit), 1, max_kline_limit);
  // Without "startTime" the range opens at 0 and without "endTime" it closes now, so the limit is
  // then what bounds the number of candles.
  const auto candles = fake_candles(symbol, *bar_ms, ask.number("startTime", 0),
                                    ask.number("endTime", ask.now_ms), static_cast<std::size_t>(limit), ask.now_ms);
  std::string rows;
  for (const auto& candle : candles) {
    rows += rows.empty() ? "" : ",";
    rows += kline_row(symbol, candle);
  }
  return "[" + rows + "]";
}

// The newest five-minute point of a long/short series, as the positioning reads ask for it (limit=1).
std::string positioning_row(const RestAsk& ask, const FakeSymbol& symbol) {
  // Integer division rounds down to the five-minute step: 1,000,000 becomes 900,000. That is the
  // third step, an odd one, so futures_data_stamp writes it as text. The stamp brings its own
  // quotes, which is why the templates put none around it.
  const auto ts = ask.now_ms / 300'000 * 300'000;
  if (ask.path.ends_with("/takerlongshortRatio")) {
    return fmt::format(R"([{{"buySellRatio":"1.0500","buyVol":"1050","sellVol":"1000","timestamp":{}}}])",
                       futures_data_stamp(ts));
  }
  // The figures agree with each other: 0.5556 / 0.4444 is about 1.25, as 1050 / 1000 is 1.05
  // above. Every path but the taker one gets this shape.
  return fmt::format(R"([{{"symbol":"{}","longShortRatio":"1.2500","longAccount":"0.5556","shortAccount":"0.4444",)"
                     R"("timestamp":{}}}])",
                     symbol.symbol, futures_data_stamp(ts));
}

std::optional<std::string> rest(const RestAsk& ask) {
  // The first helper with an answer ends the ask, so the paths below see only what all four have
  // passed on. A path added below has no effect for asks that a helper already takes.
  if (auto tools = binance_tools_rest(ask)) {
    return tools;
  }
  if (auto market = binance_market_rest(ask)) {
    return market;
  }
  if (auto unlock_series = unlock_series_rest(ask)) {
    return unlock_series;
  }
  if (auto series = binance_series_rest(ask)) {
    return series;
  }
  const bool spot = ask.host == "api.binance.com";
  // Null for a symbol that is not among the fakes. The single-symbol paths test for it before they
  // dereference, and otherwise fall through to the end.
  const auto* symbol = find_fake_symbol(ask.param("symbol"));
  if (ask.path == "/fapi/v1/exchangeInfo" || ask.path == "/api/v3/exchangeInfo") {
    return exchange_info(ask, spot);
  }
  if (ask.path == "/fapi/v1/premiumIndex" && symbol != nullptr) {
    return premium_index(*symbol, ask.now_ms);
  }
  if (ask.path == "/fapi/v1/depth" && symbol != nullptr) {
    // The update id comes from the same clock value as the snapshot's time, so no counter has to
    // be kept between asks.
    return depth_snapshot_text(*symbol, depth_update_id(ask.now_ms), ask.now_ms);
  }
  if (ask.path == "/fapi/v1/openInterest" && symbol != nullptr) {
    return fmt::format(R"({{"openInterest":"1000.000","symbol":"{}","time":{}}})", symbol->symbol, ask.now_ms);
  }
  if (ask.path == "/fapi/v1/ticker/24hr" || ask.path == "/api/v3/ticker/24hr") {
    if (symbol != nullptr) {
      return ticker(*symbol, ask.now_ms);
    }
    auto rows = joined_rows("", [&](const FakeSymbol& fake) { return ticker(fake, ask.now_ms); });
    const auto tools = spot ? std::string() : tool_ticker_rows(ask.now_ms);
    // The rows hold the full symbol list here, so the comma depends on the tool rows alone, unlike
    // in exchange_info.
    return "[" + rows + (tools.empty() ? "" : "," + tools) + "]";
  }
  if ((ask.path == "/fapi/v1/klines" || ask.path == "/api/v3/klines") && symbol != nullptr) {
    return klines(ask, *symbol);
  }
  if (ask.path == "/fapi/v1/aggTrades" || ask.path == "/api/v3/aggTrades") {
    // The symbol is not looked at here: history_stream has named the stream, and its trades come
    // as ask.history.
    return agg_trades(ask);
  }
  // Other history and statistics lists: nothing before the streamed trades.
  constexpr std::array<std::string_view, 3> empty_lists{"/fapi/v1/fundingRate", "/fapi/v1/continuousKlines",
                                                        "/fapi/v1/markPriceKlines"};
  if (path_in(ask.path, empty_lists)) {
    return "[]";
  }
  if (ask.path.starts_with("/futures/data/")) {
    // A missing limit reads as 0 and gets the empty list. Only limit=1 has a scripted point here,
    // as longer series belong to binance_series_rest.
    return symbol != nullptr && ask.number("limit", 0) == 1 ? positioning_row(ask, *symbol) : "[]";
  }
  return std::nullopt;
}

}  // namespace

const VenueFake& binance_fake() {
  // Built once, on the first call, and kept until the program ends, so callers may hold the
  // reference. Designated initializers must follow the order in which VenueFake declares its
  // members.
  static const VenueFake fake{.venue = types::VenueId::binance,
                              .rest_hosts = rest_hosts,
                              .routes = routes,
                              .native = same_native,
                              .contract_size = no_contract_size,
                              .target_streams = target_streams,
                              .on_client_text = on_client_text,
                              .trades_text = one_trade_frame<trade_text>,
                              .rest = rest,
                              .history_stream = history_stream,
                              .unknown_rest = "[]"};
  return fake;
}

}  // namespace kestrune::e2e
