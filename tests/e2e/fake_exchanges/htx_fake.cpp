// HTX: gzip-framed trade detail channels of the spot and linear-swap streams, with the server's pings;
// swap rows carry both contracts and base "quantity". Spot symbols, swap contract info, open interest,
// funding and the trade histories; candle lists are empty. Spot rows carry their "id" as HTX does, a number
// past 2^64 (a float in the stream), and the trade's id as "tradeId" in the stream and "trade-id" in the
// history; swap rows name the trade "id" on both.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "client_json.hpp"
#include "fake_symbols.hpp"
#include "net/ascii.hpp"
#include "types/symbols.hpp"
#include "venue_fake.hpp"

namespace kestrune::e2e {
namespace {

constexpr std::string_view spot_rest_host = "api.huobi.pro";
constexpr std::array<std::string_view, 2> rest_hosts{spot_rest_host, "api.hbdm.com"};
constexpr std::array routes{StreamRoute{"api.huobi.pro", "/ws", true},
                            StreamRoute{"api.hbdm.com", "/linear-swap-ws", false}};
constexpr std::string_view channel_prefix = "market.";
constexpr std::string_view channel_suffix = ".trade.detail";

std::string native(bool spot, std::string_view symbol) {
  return spot ? net::lower_ascii(symbol) : types::join_base_quote(symbol, '-');
}

ClientAnswer on_client_text(std::string_view text, bool spot, std::int64_t now_ms) {
  const auto message = client_json(text);
  const auto channel = member_text(message, "sub");
  ClientAnswer answer;
  if (channel.empty()) {
    return answer;  // pongs
  }
  answer.replies.push_back(fmt::format(R"({{"id":"{}","status":"ok","subbed":"{}","ts":{}}})",
                                       member_text(message, "id"), channel, now_ms));
  std::optional<WireStream> stream;
  if (channel.starts_with(channel_prefix) && channel.ends_with(channel_suffix)) {
    stream = wire_stream(htx_fake(), spot,
                         channel.substr(channel_prefix.size(),
                                        channel.size() - channel_prefix.size() - channel_suffix.size()));
  }
  if (stream) {
    answer.subscribed.push_back(std::move(*stream));
  } else {
    fmt::print(stderr, "fake exchanges: htx has no channel '{}'\n", channel);
  }
  return answer;
}

std::string server_ping(std::int64_t now_ms) {
  return fmt::format(R"({{"ping":{}}})", now_ms);
}

std::string spot_row(const WireTrade& trade) {
  return fmt::format(R"({{"id":{:.16e},"ts":{},"tradeId":{},"amount":{},"price":{},"direction":"{}"}})",
                     1.37e26 + static_cast<double>(trade.id) * 1e12, trade.time_ms, trade.id, trade.size, trade.price,
                     trade.buyer_maker ? "sell" : "buy");
}

std::string spot_history_row(const WireTrade& trade) {
  return fmt::format(R"({{"id":1370054451{:017},"ts":{},"trade-id":{},"amount":{},"price":{},"direction":"{}"}})",
                     trade.id, trade.time_ms, trade.id, trade.size, trade.price, trade.buyer_maker ? "sell" : "buy");
}

// Swap contracts hold one lot each, so a trade of n lots is n contracts and its base quantity the size.
std::string swap_row(const WireTrade& trade) {
  return fmt::format(R"({{"amount":"{}","quantity":"{}","ts":{},"id":{},"price":"{}","direction":"{}"}})", trade.lots,
                     trade.size, trade.time_ms, trade.id, trade.price, trade.buyer_maker ? "sell" : "buy");
}

std::string swap_history_row(const WireTrade& trade) {
  return fmt::format(R"({{"amount":{},"direction":"{}","id":{},"price":{},"quantity":{},"trade_turnover":{},"ts":{}}})",
                     trade.lots, trade.buyer_maker ? "sell" : "buy", trade.id, trade.price, trade.size, trade.price,
                     trade.time_ms);
}

std::optional<WireStream> history_stream(const RestAsk& ask) {
  if (ask.path == "/market/history/trade") {
    return wire_stream(htx_fake(), true, ask.param("symbol"));
  }
  return history_named(htx_fake(), ask, "/linear-swap-ex/market/history/trade", false, "contract_code");
}

// The newest trades first, up to "size" (1 by default, at most 2000), one tick of one trade each.
std::string history(const RestAsk& ask, bool spot) {
  const auto trades = ask.history.newest(std::clamp<std::int64_t>(ask.number("size", 1), 1, 2000));
  std::string batches;
  for (auto trade = trades.rbegin(); trade != trades.rend(); ++trade) {
    batches += batches.empty() ? "" : ",";
    batches += fmt::format(R"({{"id":{},"ts":{},"data":[{}]}})", trade->id, trade->time_ms,
                           spot ? spot_history_row(*trade) : swap_history_row(*trade));
  }
  const auto name = spot ? ask.param("symbol") : ask.param("contract_code");
  return fmt::format(R"({{"ch":"{}{}{}","status":"ok","ts":{},"data":[{}]}})", channel_prefix, name, channel_suffix,
                     ask.now_ms, batches);
}

// The tick is numbered after its first trade.
std::string trades_text(std::span<const WireTrade> trades) {
  const auto& first = trades.front();
  return fmt::format(R"({{"ch":"{}{}{}","ts":{},"tick":{{"id":{},"ts":{},"data":[{}]}}}})", channel_prefix,
                     first.stream.native, channel_suffix, first.time_ms, first.id, first.time_ms,
                     trade_rows(trades, first.stream.spot ? spot_row : swap_row));
}

std::string spot_symbol(const FakeSymbol& symbol) {
  const auto base = net::lower_ascii(base_asset(symbol));
  return fmt::format(
      R"({{"sc":"{}","dn":"{}/USDT","bc":"{}","bcdn":"{}","qc":"usdt","qcdn":"USDT","state":"online","tpp":{},)"
      R"("tap":{},"ttp":8,"fp":8,"minov":5,"maxov":200000}})",
      native(true, symbol.symbol), base_asset(symbol), base, base_asset(symbol), symbol.price_decimals,
      symbol.lot_decimals);
}

std::string swap_contract(const FakeSymbol& symbol) {
  return fmt::format(
      R"({{"symbol":"{}","contract_code":"{}","contract_size":{},"price_tick":{},"create_date":"20201021",)"
      R"("contract_status":1,"support_margin_mode":"all","business_type":"swap","pair":"{}","contract_type":"swap"}})",
      base_asset(symbol), native(false, symbol.symbol), decimal_text(1, symbol.lot_decimals),
      decimal_text(1, symbol.price_decimals), native(false, symbol.symbol));
}

std::string open_interest(const FakeSymbol& symbol) {
  return fmt::format(
      R"({{"symbol":"{}","contract_code":"{}","amount":1000,"volume":{},"value":{}000,"business_type":"swap",)"
      R"("pair":"{}","contract_type":"swap"}})",
      base_asset(symbol), native(false, symbol.symbol), 1000 * 1000, base_price_text(symbol),
      native(false, symbol.symbol));
}

std::string funding(const FakeSymbol& symbol, std::int64_t now_ms) {
  const auto next = next_funding_ms(now_ms);
  return fmt::format(
      R"({{"estimated_rate":"0.0001","funding_rate":"0.0001","contract_code":"{}","symbol":"{}","fee_asset":"USDT",)"
      R"("funding_time":"{}","next_funding_time":"{}"}})",
      native(false, symbol.symbol), base_asset(symbol), next, next + 8 * 3'600'000);
}

std::string ok(std::string_view data, std::int64_t now_ms) {
  return fmt::format(R"({{"status":"ok","data":{},"ts":{}}})", data, now_ms);
}

std::optional<std::string> rest(const RestAsk& ask) {
  const auto now = ask.now_ms;
  if (ask.path == "/v1/settings/common/symbols") {
    return ok("[" + rows_named(ask.param("symbols"), name_on(htx_fake(), true), spot_symbol) + "]", now);
  }
  if (ask.path == "/linear-swap-api/v1/swap_contract_info") {
    return ok("[" + rows_named(ask.param("contract_code"), name_on(htx_fake(), false), swap_contract) + "]", now);
  }
  if (ask.path == "/linear-swap-api/v1/swap_open_interest") {
    return ok("[" + rows_named(ask.param("contract_code"), name_on(htx_fake(), false), open_interest) + "]", now);
  }
  if (ask.path == "/linear-swap-api/v1/swap_funding_rate") {
    const auto row = rows_named(ask.param("contract_code"), name_on(htx_fake(), false), [&](const FakeSymbol& symbol) { return funding(symbol, now); });
    return row.empty() ? std::nullopt : std::optional<std::string>(ok(row, now));
  }
  if (ask.path == "/market/history/trade" || ask.path == "/linear-swap-ex/market/history/trade") {
    return history(ask, ask.path == "/market/history/trade");
  }
  constexpr std::array<std::string_view, 2> empty_lists{"/market/history/kline", "/linear-swap-ex/market/history/kline"};
  if (path_in(ask.path, empty_lists)) {
    return ok("[]", now);
  }
  return std::nullopt;
}

}  // namespace

const VenueFake& htx_fake() {
  static const VenueFake fake{.venue = types::VenueId::htx,
                              .rest_hosts = rest_hosts,
                              .routes = routes,
                              .native = native,
                              .contract_size = no_contract_size,
                              .on_client_text = on_client_text,
                              .trades_text = trades_text,
                              .perp_frame_trades = list_frame_trades,
                              .spot_frame_trades = list_frame_trades,
                              .rest = rest,
                              .history_stream = history_stream,
                              .unknown_rest = R"({"status":"ok","data":[]})",
                              .server_ping = server_ping,
                              .gzip_frames = true};
  return fake;
}

}  // namespace kestrune::e2e
