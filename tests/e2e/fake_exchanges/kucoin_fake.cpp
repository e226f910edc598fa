// KuCoin: the public token request names the WebSocket server of each market; match (spot) and execution
// (futures, in contracts of the multiplier) topics, the spot symbol list and the futures contract document
// with funding and open interest, and the trade histories; candle lists are empty. A spot trade is named by
// its "sequence" on both roads (the history carries no "tradeId"), a futures trade by its hex "tradeId" (the
// executions' "sequence" numbers the pushes).
#include <array>

#include <fmt/format.h>

#include "client_json.hpp"
#include "fake_symbols.hpp"
#include "types/symbols.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::string_view spot_rest_host = "api.kucoin.com";
constexpr std::array<std::string_view, 2> rest_hosts{spot_rest_host, "api-futures.kucoin.com"};
constexpr std::array routes{StreamRoute{"ws-api-spot.kucoin.com", "/", true},
                            StreamRoute{"ws-api-futures.kucoin.com", "/", false}};
constexpr std::int64_t ns_per_ms = 1'000'000;

std::string native(bool spot, std::string_view symbol) {
  return spot ? types::join_base_quote(symbol, '-') : types::kucoin_futures_symbol(symbol);
}

std::string_view contract_size(bool spot, std::string_view symbol) {
  if (spot) {
    return {};
  }
  return symbol == "BTCUSDT" ? "0.001" : "0.01";
}

std::string_view topic_prefix(bool spot) {
  return spot ? "/market/match:" : "/contractMarket/execution:";
}

ClientAnswer on_client_text(std::string_view text, bool spot, std::int64_t now_ms) {
  const auto message = client_json(text);
  const auto type = member_text(message, "type");
  const auto* id = message.is_object() ? message.as_object().if_contains("id") : nullptr;
  // Clients number their requests or name them; the answer echoes either as a text.
  std::string id_text;
  if (id != nullptr && id->is_string()) {
    id_text = id->get_string();
  } else if (id != nullptr && id->is_int64()) {
    id_text = fmt::format("{}", id->get_int64());
  }
  ClientAnswer answer;
  if (type == "ping") {
    answer.replies.push_back(fmt::format(R"({{"id":"{}","type":"pong","timestamp":{}}})", id_text, now_ms * 1000));
  } else if (type == "subscribe") {
    answer.replies.push_back(fmt::format(R"({{"id":"{}","type":"ack"}})", id_text));
    auto topic = member_text(message, "topic");
    if (!topic.starts_with(topic_prefix(spot))) {
      fmt::print(stderr, "fake exchanges: kucoin has no topic '{}'\n", topic);
      return answer;
    }
    // One topic may list several instruments, comma-separated.
    auto names = topic.substr(topic_prefix(spot).size());
    while (!names.empty()) {
      const auto comma = names.find(',');
      const auto name = names.substr(0, comma);
      if (auto stream = wire_stream(kucoin_fake(), spot, name)) {
        answer.subscribed.push_back(std::move(*stream));
      } else {
        fmt::print(stderr, "fake exchanges: kucoin has no instrument '{}'\n", name);
      }
      names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
    }
  }
  return answer;
}

std::string greeting(std::int64_t /*now_ms*/) {
  return R"({"id":"fake-kucoin","type":"welcome"})";
}

// The hex id of a futures trade, or of a spot match beside its sequence.
std::string hex_id(const WireTrade& trade) {
  return fmt::format("6555b9d0{:016x}", trade.id);
}

// A spot trade's sequence, a futures trade's hex id.
std::string id_text(const WireTrade& trade) {
  return trade.stream.spot ? fmt::format("{}", trade.id) : hex_id(trade);
}

// Where the executions' push sequence starts: it is not the trade's.
constexpr std::int64_t push_sequence_start = 1'000'000'000;

std::string trade_text(const WireTrade& trade) {
  const auto side = trade.buyer_maker ? "sell" : "buy";
  const auto ns = trade.time_ms * ns_per_ms;
  if (trade.stream.spot) {
    return fmt::format(
        R"({{"topic":"/market/match:{}","type":"message","subject":"trade.l3match","data":{{"makerOrderId":"m{}",)"
        R"("price":"{}","sequence":"{}","side":"{}","size":"{}","symbol":"{}","takerOrderId":"t{}","time":"{}",)"
        R"("tradeId":"{}","type":"match"}}}})",
        trade.stream.native, trade.id, trade.price, trade.id, side, trade.size, trade.stream.native, trade.id, ns,
        hex_id(trade));
  }
  return fmt::format(
      R"({{"topic":"/contractMarket/execution:{}","type":"message","subject":"match","sn":{},"data":{{"symbol":"{}",)"
      R"("sequence":{},"side":"{}","size":{},"price":"{}","takerOrderId":"t{}","makerOrderId":"m{}","tradeId":"{}",)"
      R"("ts":{}}}}})",
      trade.stream.native, trade.id, trade.stream.native, push_sequence_start + trade.id, side, trade.lots, trade.price,
      trade.id, trade.id, hex_id(trade), ns);
}

// A row of the spot histories: the time a number of nanoseconds.
std::string spot_history_row(const WireTrade& trade) {
  return fmt::format(R"({{"sequence":"{}","price":"{}","size":"{}","side":"{}","time":{}}})", trade.id, trade.price,
                     trade.size, trade.buyer_maker ? "sell" : "buy", trade.time_ms * ns_per_ms);
}

// A row of the futures trade history: "sequence" numbers the history, "tradeId" the trade.
std::string futures_history_row(const WireTrade& trade) {
  return fmt::format(R"({{"sequence":{},"contractId":1,"tradeId":"{}","makerOrderId":"m{}","takerOrderId":"t{}",)"
                     R"("ts":{},"size":{},"price":"{}","side":"{}"}})",
                     trade.id, hex_id(trade), trade.id, trade.id, trade.time_ms * ns_per_ms, trade.lots, trade.price,
                     trade.buyer_maker ? "sell" : "buy");
}

std::optional<WireStream> history_stream(const RestAsk& ask) {
  const bool spot = ask.host == spot_rest_host;
  return history_named(kucoin_fake(), ask, spot ? "/api/v1/market/histories" : "/api/v1/trade/history", spot, "symbol");
}

std::string token_answer(bool spot) {
  return fmt::format(
      R"({{"code":"200000","data":{{"token":"fake-token","instanceServers":[{{"endpoint":"wss://{}/","encrypt":true,)"
      R"("protocol":"websocket","pingInterval":18000,"pingTimeout":10000}}]}}}})",
      routes[spot ? 0 : 1].host);
}

std::string spot_symbol(const FakeSymbol& symbol) {
  return fmt::format(
      R"({{"symbol":"{}","name":"{}","baseCurrency":"{}","quoteCurrency":"USDT","market":"USDS","baseMinSize":"{}",)"
      R"("quoteMinSize":"0.1","baseMaxSize":"10000000000","quoteMaxSize":"99999999","baseIncrement":"{}",)"
      R"("quoteIncrement":"0.000001","priceIncrement":"{}","enableTrading":true}})",
      native(true, symbol.symbol), native(true, symbol.symbol), base_asset(symbol), decimal_text(1, symbol.lot_decimals),
      decimal_text(1, symbol.lot_decimals), decimal_text(1, symbol.price_decimals));
}

std::string contract(const FakeSymbol& symbol, std::int64_t now_ms) {
  const auto price = base_price_text(symbol);
  const auto base = base_asset(symbol) == "BTC" ? std::string_view("XBT") : base_asset(symbol);
  return fmt::format(
      R"({{"symbol":"{}","rootSymbol":"USDT","type":"FFWCSX","baseCurrency":"{}","quoteCurrency":"USDT",)"
      R"("settleCurrency":"USDT","status":"Open","multiplier":{},"lotSize":1,"tickSize":{},"markPrice":{},)"
      R"("indexPrice":{},"lastTradePrice":{},"openInterest":"100000","fundingFeeRate":0.0001,)"
      R"("predictedFundingFeeRate":0.0001,"nextFundingRateTime":{},"fundingRateGranularity":28800000,)"
      R"("turnoverOf24h":1000000,"volumeOf24h":1000}})",
      native(false, symbol.symbol), base, contract_size(false, symbol.symbol), decimal_text(1, symbol.price_decimals),
      price, price, price, next_funding_ms(now_ms) - now_ms);
}

std::string kucoin_data(std::string_view rows) {
  return fmt::format(R"({{"code":"200000","data":{}}})", rows);
}

std::optional<std::string> rest(const RestAsk& ask) {
  const bool spot = ask.host == spot_rest_host;
  if (ask.path == "/api/v1/bullet-public" && ask.method == "POST") {
    return token_answer(spot);
  }
  if (spot && (ask.path == "/api/v2/symbols" || ask.path == "/api/v1/symbols")) {
    return kucoin_data("[" + joined_rows("", spot_symbol) + "]");
  }
  if (!spot && ask.path == "/api/v1/contracts/active") {
    return kucoin_data("[" + joined_rows("", [&](const FakeSymbol& symbol) { return contract(symbol, ask.now_ms); }) + "]");
  }
  constexpr std::string_view contracts = "/api/v1/contracts/";
  if (!spot && ask.path.starts_with(contracts)) {
    const auto name = std::string_view(ask.path).substr(contracts.size());
    const auto row = name.empty() ? std::string()
                                  : rows_named(name, name_on(kucoin_fake(), false),
                                               [&](const FakeSymbol& symbol) { return contract(symbol, ask.now_ms); });
    return row.empty() ? std::optional<std::string>() : kucoin_data(row);
  }
  // The newest 100: oldest first on spot, newest first on futures.
  constexpr std::int64_t history_rows = 100;
  if (spot && ask.path == "/api/v1/market/histories") {
    return kucoin_data("[" + trade_rows(ask.history.newest(history_rows), spot_history_row) + "]");
  }
  if (!spot && ask.path == "/api/v1/trade/history") {
    return kucoin_data("[" + newest_first_rows(ask.history.newest(history_rows), futures_history_row) + "]");
  }
  if (ask.path == "/api/v1/market/candles" || ask.path == "/api/v1/kline/query") {
    return kucoin_data("[]");
  }
  return std::nullopt;
}

}  // namespace

const VenueFake& kucoin_fake() {
  static const VenueFake fake{.venue = types::VenueId::kucoin,
                              .rest_hosts = rest_hosts,
                              .routes = routes,
                              .native = native,
                              .contract_size = contract_size,
                              .on_client_text = on_client_text,
                              .trades_text = one_trade_frame<trade_text>,
                              .rest = rest,
                              .history_stream = history_stream,
                              .id_text = id_text,
                              .unknown_rest = R"({"code":"200000","data":[]})",
                              .greeting = greeting};
  return fake;
}

}  // namespace kestrune::e2e
