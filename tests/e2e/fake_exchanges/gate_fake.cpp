// Gate v4: the spot and USDT-futures trade channels (futures sizes signed, in contracts of the quanto
// multiplier), the currency pair and contract documents with funding and positions, and recent trades (spot
// ids as texts, as Gate writes them there); candle lists are empty.
#include <algorithm>
#include <array>
#include <cassert>

#include <fmt/format.h>

#include "client_json.hpp"
#include "fake_symbols.hpp"
#include "types/symbols.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::array<std::string_view, 1> rest_hosts{"api.gateio.ws"};
constexpr std::array routes{StreamRoute{"api.gateio.ws", "/ws/v4/", true},
                            StreamRoute{"fx-ws.gateio.ws", "/v4/ws/usdt", false}};

std::string native(bool /*spot*/, std::string_view symbol) {
  return types::gate_native_symbol(symbol);
}

std::string_view contract_size(bool spot, std::string_view symbol) {
  if (spot) {
    return {};
  }
  return symbol == "BTCUSDT" ? "0.0001" : "0.01";
}

std::string_view prefix(bool spot) {
  return spot ? "spot" : "futures";
}

ClientAnswer on_client_text(std::string_view text, bool spot, std::int64_t now_ms) {
  const auto message = client_json(text);
  const auto channel = member_text(message, "channel");
  const auto event = member_text(message, "event");
  ClientAnswer answer;
  if (channel.ends_with(".ping")) {
    answer.replies.push_back(fmt::format(R"({{"time":{},"time_ms":{},"channel":"{}.pong","event":"","result":null}})",
                                         now_ms / 1000, now_ms, prefix(spot)));
    return answer;
  }
  if (event != "subscribe") {
    return answer;
  }
  answer.replies.push_back(
      fmt::format(R"({{"time":{},"time_ms":{},"channel":"{}","event":"subscribe","result":{{"status":"success"}}}})",
                  now_ms / 1000, now_ms, channel));
  const auto* payload = message.as_object().if_contains("payload");
  if (channel != fmt::format("{}.trades", prefix(spot)) || payload == nullptr || !payload->is_array()) {
    fmt::print(stderr, "fake exchanges: gate has no channel '{}'\n", channel);
    return answer;
  }
  for (const auto& name : payload->get_array()) {
    const std::string_view text_name = name.is_string() ? std::string_view(name.get_string()) : std::string_view{};
    if (auto stream = wire_stream(gate_fake(), spot, text_name)) {
      answer.subscribed.push_back(std::move(*stream));
    } else {
      fmt::print(stderr, "fake exchanges: gate has no instrument '{}'\n", text_name);
    }
  }
  return answer;
}

std::string futures_row(const WireTrade& trade) {
  return fmt::format(R"({{"size":{},"id":{},"create_time":{},"create_time_ms":{},"price":"{}","contract":"{}"}})",
                     trade.buyer_maker ? -trade.lots : trade.lots, trade.id, trade.time_ms / 1000, trade.time_ms,
                     trade.price, trade.stream.native);
}

// A spot message holds one trade, a futures message a list.
// A row of the spot trades: the id as a text, the time in seconds and in milliseconds as texts.
std::string spot_history_row(const WireTrade& trade) {
  return fmt::format(
      R"({{"id":"{}","create_time":"{}","create_time_ms":"{}.000","currency_pair":"{}","side":"{}","role":"taker",)"
      R"("amount":"{}","price":"{}","sequence_id":"{}"}})",
      trade.id, trade.time_ms / 1000, trade.time_ms, trade.stream.native, trade.buyer_maker ? "sell" : "buy",
      trade.size, trade.price, trade.id);
}

// A row of the futures trades: the time in seconds and in milliseconds as floats.
std::string futures_history_row(const WireTrade& trade) {
  return fmt::format(R"({{"id":{},"create_time":{}.{:03},"create_time_ms":{}.000,"contract":"{}","size":{},)"
                     R"("price":"{}","is_internal":false}})",
                     trade.id, trade.time_ms / 1000, trade.time_ms % 1000, trade.time_ms, trade.stream.native,
                     trade.buyer_maker ? -trade.lots : trade.lots, trade.price);
}

std::optional<WireStream> history_stream(const RestAsk& ask) {
  if (ask.path == "/api/v4/spot/trades") {
    return wire_stream(gate_fake(), true, ask.param("currency_pair"));
  }
  return history_named(gate_fake(), ask, "/api/v4/futures/usdt/trades", false, "contract");
}

std::string trades_text(std::span<const WireTrade> trades) {
  const auto& last = trades.back();
  const auto seconds = last.time_ms / 1000;
  if (last.stream.spot) {
    assert(trades.size() == 1);
    return fmt::format(
        R"({{"time":{},"time_ms":{},"channel":"spot.trades","event":"update","result":{{"id":{},"create_time":{},)"
        R"("create_time_ms":"{}.000","side":"{}","currency_pair":"{}","amount":"{}","price":"{}","range":"{}-{}"}}}})",
        seconds, last.time_ms, last.id, seconds, last.time_ms, last.buyer_maker ? "sell" : "buy", last.stream.native,
        last.size, last.price, last.id, last.id);
  }
  return fmt::format(R"({{"time":{},"time_ms":{},"channel":"futures.trades","event":"update","result":[{}]}})",
                     seconds, last.time_ms, trade_rows(trades, futures_row));
}

std::string pair(const FakeSymbol& symbol) {
  return fmt::format(
      R"({{"id":"{}","base":"{}","quote":"USDT","fee":"0.2","min_base_amount":"{}","min_quote_amount":"1",)"
      R"("amount_precision":{},"precision":{},"trade_status":"tradable","sell_start":0,"buy_start":0}})",
      native(true, symbol.symbol), base_asset(symbol), decimal_text(1, symbol.lot_decimals), symbol.lot_decimals,
      symbol.price_decimals);
}

std::string contract(const FakeSymbol& symbol, std::int64_t now_ms) {
  const auto price = base_price_text(symbol);
  return fmt::format(
      R"({{"name":"{}","type":"direct","quanto_multiplier":"{}","mark_price":"{}","index_price":"{}",)"
      R"("last_price":"{}","order_price_round":"{}","mark_price_round":"{}","funding_rate":"0.0001",)"
      R"("funding_rate_indicative":"0.0001","funding_interval":28800,"funding_next_apply":{},"position_size":100000,)"
      R"("order_size_min":1,"order_size_max":1000000,"in_delisting":false}})",
      native(false, symbol.symbol), contract_size(false, symbol.symbol), price, price, price,
      decimal_text(1, symbol.price_decimals), decimal_text(1, symbol.price_decimals), next_funding_ms(now_ms) / 1000);
}

// The document of the instrument the path ends in; none when it names no fake symbol.
std::optional<std::string> named_document(std::string_view path, std::string_view prefix, auto document) {
  const auto name = path.substr(prefix.size());
  auto found = name.empty() ? std::string() : rows_named(name, name_on(gate_fake(), false), document);
  return found.empty() ? std::nullopt : std::optional<std::string>(std::move(found));
}

std::optional<std::string> rest(const RestAsk& ask) {
  constexpr std::string_view pairs = "/api/v4/spot/currency_pairs/";
  constexpr std::string_view contracts = "/api/v4/futures/usdt/contracts/";
  if (ask.path.starts_with(pairs)) {
    return named_document(ask.path, pairs, pair);
  }
  if (ask.path == "/api/v4/futures/usdt/contracts") {
    return "[" + joined_rows("", [&](const FakeSymbol& symbol) { return contract(symbol, ask.now_ms); }) + "]";
  }
  if (ask.path.starts_with(contracts)) {
    return named_document(ask.path, contracts, [&](const FakeSymbol& symbol) { return contract(symbol, ask.now_ms); });
  }
  // The newest first, up to "limit" (100 by default, at most 1000).
  if (ask.path == "/api/v4/spot/trades" || ask.path == "/api/v4/futures/usdt/trades") {
    const auto trades = ask.history.newest(std::clamp<std::int64_t>(ask.number("limit", 100), 1, 1000));
    return "[" + newest_first_rows(trades, ask.path == "/api/v4/spot/trades" ? spot_history_row : futures_history_row) +
           "]";
  }
  constexpr std::array<std::string_view, 2> empty_lists{"/api/v4/spot/candlesticks", "/api/v4/futures/usdt/candlesticks"};
  if (path_in(ask.path, empty_lists)) {
    return "[]";
  }
  return std::nullopt;
}

}  // namespace

const VenueFake& gate_fake() {
  static const VenueFake fake{.venue = types::VenueId::gate,
                              .rest_hosts = rest_hosts,
                              .routes = routes,
                              .native = native,
                              .contract_size = contract_size,
                              .on_client_text = on_client_text,
                              .trades_text = trades_text,
                              .perp_frame_trades = list_frame_trades,
                              .rest = rest,
                              .history_stream = history_stream,
                              .unknown_rest = "[]"};
  return fake;
}

}  // namespace kestrune::e2e
