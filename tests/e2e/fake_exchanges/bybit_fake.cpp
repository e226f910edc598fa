// Bybit v5: public trade topics on the linear and spot streams, instruments with their filters, tickers with
// funding and open interest, and recent trades; other history lists are empty, the open-interest history too
// unless the run stopped Bybit's open interest hours ago. Trade ids are texts: a UUID on linear, digits on
// spot.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "client_json.hpp"
#include "fake_symbols.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

// Plays Bybit's v5 trade topics and market documents from the shared fake symbols. on_client_text
// answers pings and turns subscribed topics into streams, whose trades trades_text writes as
// frames. rest() wraps instruments, tickers, recent trades and open interest in one result
// envelope that repeats the asked category. The market comes from the route on the stream and from
// "category" over REST. trade_id gives the stream, the history and the venue table the same id for
// a trade.
constexpr std::array<std::string_view, 1> rest_hosts{"api.bybit.com"};
// Both routes share a host, so the path tells the markets apart. A topic names only the symbol,
// which makes the route's flag the one source of the market for on_client_text.
constexpr std::array routes{StreamRoute{"stream.bybit.com", "/v5/public/linear", false},
                            StreamRoute{"stream.bybit.com", "/v5/public/spot", true}};
constexpr std::string_view trade_topic = "publicTrade.";

ClientAnswer on_client_text(std::string_view text, bool spot, std::int64_t /*now_ms*/) {
  const auto message = client_json(text);
  const auto op = member_text(message, "op");
  ClientAnswer answer;
  // A ping is answered with "pong" in "ret_msg" while "op" stays "ping". Operations other than
  // ping and subscribe get no reply.
  if (op == "ping") {
    answer.replies.emplace_back(R"({"success":true,"ret_msg":"pong","conn_id":"fake-bybit","op":"ping"})");
  } else if (op == "subscribe") {
    // One acknowledgement covers the whole request, however many topics it lists, and it is queued
    // before the topics are looked up.
    answer.replies.emplace_back(R"({"success":true,"ret_msg":"","conn_id":"fake-bybit","op":"subscribe"})");
    // as_object() throws on anything but an object. It is reached only after "op" has been read
    // from this message as a member, so the message is one.
    if (const auto* args = message.as_object().if_contains("args"); args != nullptr && args->is_array()) {
      for (const auto& arg : args->get_array()) {
        // An argument that is no string becomes an empty topic, which fails the prefix test and is
        // reported like an unknown one.
        const std::string_view topic = arg.is_string() ? std::string_view(arg.get_string()) : std::string_view{};
        // What follows the prefix is the native symbol: "publicTrade.BTCUSDT" looks up BTCUSDT on
        // the route's market.
        auto stream = topic.starts_with(trade_topic)
                          ? wire_stream(bybit_fake(), spot, topic.substr(trade_topic.size()))
                          : std::nullopt;
        if (stream) {
          answer.subscribed.push_back(std::move(*stream));
        } else {
          fmt::print(stderr, "fake exchanges: bybit has no stream '{}'\n", topic);
        }
      }
    }
  }
  return answer;
}

// On linear the id fills the last group of a fixed UUID as twelve hex digits padded with zeros:
// 255 ends in 0000000000ff. Ids below 2^48 keep the 36-character form and stay distinct.
std::string trade_id(const WireTrade& trade) {
  return trade.stream.spot ? fmt::format("{}", trade.id) : fmt::format("6c0f7a1e-5b2d-4c3e-8f41-{:012x}", trade.id);
}

// "S" is the taker's side, so a buyer who is the maker gives "Sell". The time is a bare number
// here but a text in history_row.
std::string trade_row(const WireTrade& trade) {
  return fmt::format(R"({{"T":{},"s":"{}","S":"{}","v":"{}","p":"{}","L":"PlusTick","i":"{}","BT":false}})",
                     trade.time_ms, trade.stream.native, trade.buyer_maker ? "Sell" : "Buy", trade.size, trade.price,
                     trade_id(trade));
}

// A row of recent-trade: the same trade, its id under "execId".
std::string history_row(const WireTrade& trade) {
  // Id and side must come out as in trade_row, so that a client can recognise a trade it has
  // already had from the stream.
  return fmt::format(R"({{"execId":"{}","symbol":"{}","price":"{}","size":"{}","side":"{}","time":"{}",)"
                     R"("isBlockTrade":false}})",
                     trade_id(trade), trade.stream.native, trade.price, trade.size, trade.buyer_maker ? "Sell" : "Buy",
                     trade.time_ms);
}

std::optional<WireStream> history_stream(const RestAsk& ask) {
  // Only the category "spot" selects spot; a missing or different category counts as linear.
  return history_named(bybit_fake(), ask, "/v5/market/recent-trade", ask.param("category") == "spot", "symbol");
}

std::string trades_text(std::span<const WireTrade> trades) {
  // back() needs a non-empty span, and the last trade's symbol names the topic for the whole
  // frame, so trades of different streams must not be mixed.
  const auto& last = trades.back();
  return fmt::format(R"({{"topic":"{}{}","type":"snapshot","ts":{},"data":[{}]}})", trade_topic, last.stream.native,
                     last.time_ms, trade_rows(trades, trade_row));
}

std::string instrument(const FakeSymbol& symbol, bool spot) {
  const auto base = base_asset(symbol);
  const auto tick = decimal_text(1, symbol.price_decimals);
  const auto lot = decimal_text(1, symbol.lot_decimals);
  // The lot step has a different name per market, "basePrecision" on spot and "qtyStep" on linear,
  // and the minimum order value is "minOrderAmt" on one and "minNotionalValue" on the other. The
  // linear funding interval of 480 minutes has to match the 8 hours in the ticker.
  if (spot) {
    return fmt::format(
        R"({{"symbol":"{}","baseCoin":"{}","quoteCoin":"USDT","status":"Trading",)"
        R"("lotSizeFilter":{{"basePrecision":"{}","quotePrecision":"0.0000001","minOrderQty":"{}",)"
        R"("maxOrderQty":"1000","minOrderAmt":"1","maxOrderAmt":"2000000"}},"priceFilter":{{"tickSize":"{}"}}}})",
        symbol.symbol, base, lot, lot, tick);
  }
  return fmt::format(
      R"({{"symbol":"{}","contractType":"LinearPerpetual","status":"Trading","baseCoin":"{}","quoteCoin":"USDT",)"
      R"("settleCoin":"USDT","priceScale":"{}","priceFilter":{{"minPrice":"{}","maxPrice":"1999999","tickSize":"{}"}},)"
      R"("lotSizeFilter":{{"maxOrderQty":"1000","minOrderQty":"{}","qtyStep":"{}","minNotionalValue":"5"}},)"
      R"("fundingInterval":480}})",
      symbol.symbol, base, symbol.price_decimals, tick, tick, lot, lot);
}

// Tickers carry no open interest once it has stopped.
std::string ticker(const FakeSymbol& symbol, std::int64_t now_ms, bool oi_live) {
  const auto price = base_price_text(symbol);
  // The field stays in the row and reads "0" once the interest has stopped, so the ticker's shape
  // is the same in both cases.
  const std::string_view interest = oi_live ? "1000" : "0";
  return fmt::format(
      R"({{"symbol":"{}","lastPrice":"{}","indexPrice":"{}","markPrice":"{}","prevPrice24h":"{}",)"
      R"("price24hPcnt":"0","highPrice24h":"{}","lowPrice24h":"{}","prevPrice1h":"{}","openInterest":"{}",)"
      R"("openInterestValue":"{}","turnover24h":"1000000","volume24h":"1000","fundingRate":"0.0001",)"
      R"("nextFundingTime":"{}","fundingIntervalHour":"8","bid1Price":"{}","bid1Size":"1","ask1Price":"{}",)"
      R"("ask1Size":"1"}})",
      symbol.symbol, price, price, price, price, price, price, price, interest,
      oi_live ? price + "000" : "0", next_funding_ms(now_ms), price, price);
}

// The rows come joined but without brackets, so an empty text makes an empty list with "retCode"
// 0. The category is echoed as asked, and is empty when none was sent.
std::string result_list(std::string_view category, const std::string& rows, std::int64_t now_ms) {
  return fmt::format(R"({{"retCode":0,"retMsg":"OK","result":{{"category":"{}","list":[{}]}},"retExtInfo":{{}},"time":{}}})",
                     category, rows, now_ms);
}

// The 5-minute history, newest first, up to "limit" (50 by default), ending where the open interest stopped.
std::string oi_history(const RestAsk& ask) {
  constexpr std::int64_t step_ms = 300'000;
  // A limit outside 1 to 200 is pulled into that range.
  const auto limit = std::clamp<std::int64_t>(ask.number("limit", 50), 1, 200);
  std::string rows;
  // Rounds the stopping time down to a full step. With now at 10,000,000 and 7,200,000 ms of
  // staleness, 2,800,000 becomes 2,700,000, and the next row is 2,400,000. The newest point is
  // therefore never later than the stop.
  auto ts = (ask.now_ms - ask.oi_stale_ms) / step_ms * step_ms;
  for (std::int64_t row = 0; row < limit; ++row, ts -= step_ms) {
    // The separator is written in front of each row but the first, which is known by the text
    // still being empty.
    rows += fmt::format(R"({}{{"openInterest":"1000","timestamp":"{}"}})", rows.empty() ? "" : ",", ts);
  }
  return rows;
}

std::optional<std::string> rest(const RestAsk& ask) {
  const auto category = ask.param("category");
  const bool spot = category == "spot";
  if (ask.path == "/v5/market/instruments-info") {
    return result_list(category, joined_rows(ask.param("symbol"), [&](const FakeSymbol& symbol) { return instrument(symbol, spot); }),
                       ask.now_ms);
  }
  if (ask.path == "/v5/market/tickers") {
    return result_list(
        category,
        joined_rows(ask.param("symbol"), [&](const FakeSymbol& symbol) { return ticker(symbol, ask.now_ms, ask.oi_stale_ms == 0); }),
        ask.now_ms);
  }
  // Must stand before the empty lists, which hold the same path: with a staleness of 0 the ask
  // passes on to them and gets an empty list.
  if (ask.path == "/v5/market/open-interest" && ask.oi_stale_ms > 0) {
    return result_list(category, oi_history(ask), ask.now_ms);
  }
  // The newest first, up to "limit" (60 by default, at most 1000; at most 60 on spot).
  if (ask.path == "/v5/market/recent-trade") {
    // The category sets the cap: limit=200 gives up to 60 trades on spot and 200 on linear.
    const auto limit = std::clamp<std::int64_t>(ask.number("limit", 60), 1, spot ? 60 : 1000);
    return result_list(category, newest_first_rows(ask.history.newest(limit), history_row), ask.now_ms);
  }
  constexpr std::array<std::string_view, 3> empty_lists{"/v5/market/kline", "/v5/market/funding/history",
                                                        "/v5/market/open-interest"};
  if (path_in(ask.path, empty_lists)) {
    // These paths succeed with no rows, so a client sees a history without entries and not an
    // error.
    return result_list(category, "", ask.now_ms);
  }
  return std::nullopt;
}

}  // namespace

const VenueFake& bybit_fake() {
  // id_text is set because the linear id is not the plain number; it has to be the function that
  // the rows use, or ids taken from the table would not match those on the wire. The table is
  // built on the first call and lives until the program ends.
  static const VenueFake fake{.venue = types::VenueId::bybit,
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
                              .id_text = trade_id,
                              .unknown_rest = R"({"retCode":0,"retMsg":"OK","result":{"list":[]},"retExtInfo":{}})"};
  return fake;
}

}  // namespace kestrune::e2e
