// MEXC contracts: the deal channel of the contract stream (sizes in contracts, no trade ids), the contract
// detail, ticker and funding rate, and recent deals (no ids there either: the program knows a deal by its
// content). MEXC has no spot stream the program uses.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "client_json.hpp"
#include "fake_symbols.hpp"
#include "types/symbols.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

// Plays a futures-only venue whose single host serves both the stream and REST. Client messages go
// to on_client_text, which answers and names the stream to start; trade_text then writes each
// deal, and rest() gives the documents and the recent deals. Since deals carry no id, trade_text
// and deal_row must write price, contracts, side and time alike, or a client could not tell that a
// deal from both roads is the same one. mexc_fake() ties the functions together and is handed to
// the lookup helpers.
constexpr std::array<std::string_view, 1> rest_hosts{"contract.mexc.com"};
constexpr std::array routes{StreamRoute{"contract.mexc.com", "/edge", false}};

std::string native(bool /*spot*/, std::string_view symbol) {
  return types::mexc_native_symbol(symbol);
}

// The detail document prints the same value as "contractSize", so frames and metadata agree: 100
// contracts of BTCUSDT are 0.01 in base units.
std::string_view contract_size(bool /*spot*/, std::string_view symbol) {
  return symbol == "BTCUSDT" ? "0.0001" : "0.01";
}

// A message without a method gets no reply and no line on stderr; an unknown method gets the line
// only.
ClientAnswer on_client_text(std::string_view text, bool spot, std::int64_t now_ms) {
  const auto message = client_json(text);
  const auto method = member_text(message, "method");
  ClientAnswer answer;
  if (method == "ping") {
    answer.replies.push_back(fmt::format(R"({{"channel":"pong","data":{}}})", now_ms));
  } else if (method == "sub.deal") {
    // The success reply is queued before the contract is looked up, so an unknown contract gets it
    // too and merely starts no stream.
    answer.replies.push_back(fmt::format(R"({{"channel":"rs.sub.deal","data":"success","ts":{}}})", now_ms));
    // A method was read from the message, so it is an object here and as_object cannot fail.
    const auto* param = message.as_object().if_contains("param");
    // A missing "param" becomes an empty name for the lookup, so the null pointer is never
    // followed.
    const auto name = param == nullptr ? std::string_view{} : member_text(*param, "symbol");
    if (auto stream = wire_stream(mexc_fake(), spot, name)) {
      answer.subscribed.push_back(std::move(*stream));
    } else {
      fmt::print(stderr, "fake exchanges: mexc has no contract '{}'\n", name);
    }
  } else if (!method.empty()) {
    fmt::print(stderr, "fake exchanges: mexc has no method '{}'\n", method);
  }
  return answer;
}

std::string trade_text(const WireTrade& trade) {
  // "T" is the taker's side: 2 (sell) when the buyer was the maker, else 1 (buy). "v" counts
  // contracts, and the trade's time is written both as the deal's "t" and the frame's "ts".
  return fmt::format(R"({{"channel":"push.deal","data":{{"M":1,"O":1,"T":{},"p":{},"t":{},"v":{}}},"symbol":"{}","ts":{}}})",
                     trade.buyer_maker ? 2 : 1, trade.price, trade.time_ms, trade.lots, trade.stream.native,
                     trade.time_ms);
}

// "priceScale" and "priceUnit" both come from price_decimals, so the number of decimals and the
// price step cannot drift apart. Volumes are whole contracts: scale 0, unit 1.
std::string detail(const FakeSymbol& symbol) {
  return fmt::format(
      R"({{"symbol":"{}","displayName":"{}_USDT PERPETUAL","baseCoin":"{}","quoteCoin":"USDT","settleCoin":"USDT",)"
      R"("contractSize":{},"minLeverage":1,"maxLeverage":200,"priceScale":{},"volScale":0,"priceUnit":{},)"
      R"("volUnit":1,"minVol":1,"maxVol":1000000,"state":0}})",
      native(false, symbol.symbol), base_asset(symbol), base_asset(symbol), contract_size(false, symbol.symbol),
      symbol.price_decimals, decimal_text(1, symbol.price_decimals));
}

// One base price fills the last, bid, ask, low, high, index and fair price, so the spread is zero
// and the day's change is 0.
std::string ticker(const FakeSymbol& symbol, std::int64_t now_ms) {
  const auto price = base_price_text(symbol);
  return fmt::format(
      R"({{"symbol":"{}","lastPrice":{},"bid1":{},"ask1":{},"volume24":100000,"amount24":1000000,"holdVol":100000,)"
      R"("lower24Price":{},"high24Price":{},"riseFallRate":0,"riseFallValue":0,"indexPrice":{},"fairPrice":{},)"
      R"("fundingRate":0.0001,"timestamp":{}}})",
      native(false, symbol.symbol), price, price, price, price, price, price, price, now_ms);
}

// A row of the deals: the stream's deal.
std::string deal_row(const WireTrade& trade) {
  // Keep these five values the same as in trade_text's "data"; only their order differs.
  return fmt::format(R"({{"p":{},"v":{},"T":{},"O":1,"M":1,"t":{}}})", trade.price, trade.lots, trade.buyer_maker ? 2 : 1,
                     trade.time_ms);
}

// Shared by history_stream, which cuts the contract's name off behind it, and rest(), which
// answers under it.
constexpr std::string_view deals_prefix = "/api/v1/contract/deals/";

// "/api/v1/contract/deals/BTC_USDT" looks up "BTC_USDT"; other paths have no history and give
// nullopt.
std::optional<WireStream> history_stream(const RestAsk& ask) {
  return ask.path.starts_with(deals_prefix)
             ? wire_stream(mexc_fake(), false, std::string_view(ask.path).substr(deals_prefix.size()))
             : std::nullopt;
}

// "nextSettleTime" is a moment in milliseconds, not the time left. The cycle is in hours.
std::string funding_rate(const FakeSymbol& symbol, std::int64_t now_ms) {
  return fmt::format(
      R"({{"symbol":"{}","fundingRate":0.0001,"maxFundingRate":0.003,"minFundingRate":-0.003,"collectCycle":8,)"
      R"("nextSettleTime":{},"timestamp":{}}})",
      native(false, symbol.symbol), next_funding_ms(now_ms), now_ms);
}

std::string mexc_data(std::string_view value) {
  return fmt::format(R"({{"success":true,"code":0,"data":{}}})", value);
}

// The document of the contract `name` names, or a list of all of them when the name is empty.
std::optional<std::string> contract_document(std::string_view name, auto document) {
  // The two cases differ in shape: without a name "data" is an array, with one it is the bare
  // object.
  if (name.empty()) {
    return mexc_data("[" + joined_rows("", document) + "]");
  }
  // A name no contract has leaves nothing found, which becomes nullopt and not a success with
  // empty data.
  const auto found = rows_named(name, name_on(mexc_fake(), false), document);
  return found.empty() ? std::nullopt : std::optional<std::string>(mexc_data(found));
}

std::optional<std::string> rest(const RestAsk& ask) {
  const auto now = ask.now_ms;
  constexpr std::string_view funding_prefix = "/api/v1/contract/funding_rate/";
  if (ask.path == "/api/v1/contract/detail") {
    return contract_document(ask.param("symbol"), detail);
  }
  if (ask.path == "/api/v1/contract/ticker") {
    return contract_document(ask.param("symbol"), [&](const FakeSymbol& symbol) { return ticker(symbol, now); });
  }
  // With nothing behind the prefix the name is empty, so the rates of all contracts come back as a
  // list.
  if (ask.path.starts_with(funding_prefix)) {
    return contract_document(std::string_view(ask.path).substr(funding_prefix.size()),
                             [&](const FakeSymbol& symbol) { return funding_rate(symbol, now); });
  }
  // The newest first, up to "limit" (100 by default and at most).
  if (ask.path.starts_with(deals_prefix)) {
    // The clamp holds the count between 1 and 100: a limit of 500 gives 100, 0 or a negative one
    // gives 1. The type is spelled out so that the literals and the asked number compare as one
    // type.
    return mexc_data("[" + newest_first_rows(ask.history.newest(std::clamp<std::int64_t>(ask.number("limit", 100), 1, 100)),
                                             deal_row) +
                     "]");
  }
  return std::nullopt;
}

}  // namespace

// Built once, on the first call. The lookups above reach it from inside the functions it lists,
// which works because they run only after it is complete.
const VenueFake& mexc_fake() {
  static const VenueFake fake{.venue = types::VenueId::mexc,
                              .rest_hosts = rest_hosts,
                              .routes = routes,
                              .native = native,
                              .contract_size = contract_size,
                              .on_client_text = on_client_text,
                              .trades_text = one_trade_frame<trade_text>,
                              .rest = rest,
                              .history_stream = history_stream,
                              .unknown_rest = R"({"success":true,"code":0,"data":[]})"};
  return fake;
}

}  // namespace kestrune::e2e
