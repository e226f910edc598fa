/*
 * Serves KuCoin market data through get_read and live trades through a token-backed WebSocket
 * session. Futures meta, funding and open interest all start from one contract description fetched
 * by kucoin_contract, which kucoin_rows functions then turn into records. Futures trades need the
 * multiplier first: meta stores it in contract_sizes_, and recent_trades asks for it before its
 * own request. A session goes through poster, token answer, server and instruments in that order,
 * and a failure at one step ends it before the next.
 */
#include "adapters/tier2/kucoin_adapter.hpp"

#include "adapters/json_rows.hpp"
#include "adapters/rest_url.hpp"
#include "adapters/tier2/kucoin_rows.hpp"
#include "adapters/tier2/kucoin_stream.hpp"
#include "adapters/ws/ws_session.hpp"
#include "types/redact.hpp"
#include "types/symbols.hpp"

namespace kestrune::adapters {
namespace {

net::Endpoint rest_host(bool spot) {
  return spot ? net::Endpoint::kucoin_spot_rest : net::Endpoint::kucoin_futures_rest;
}

}  // namespace

std::string KucoinAdapter::native_symbol(bool spot, std::string_view symbol) const {
  return spot ? types::join_base_quote(symbol, '-') : types::kucoin_futures_symbol(symbol);
}

VenueCall<boost::json::value> KucoinAdapter::kucoin_contract(const std::string& symbol) {
  co_return co_await get_read(
      RestUrl(net::Endpoint::kucoin_futures_rest, "/api/v1/contracts/").path_text(native_symbol(false, symbol)).str(),
      [](const boost::json::value& answer) -> boost::json::value { return member_at(answer, "data"); });
}

VenueCall<types::SymbolMeta> KucoinAdapter::meta(bool spot, std::string symbol) {
  if (spot) {
    // The request carries no symbol, so kucoin_spot_meta has to pick the row by its native name.
    co_return co_await get_read(RestUrl(net::Endpoint::kucoin_spot_rest, "/api/v2/symbols").str(),
                                [&](const boost::json::value& answer) {
                                  return kucoin_spot_meta(answer, symbol, native_symbol(true, symbol));
                                });
  }
  const auto contract = co_await kucoin_contract(symbol);
  if (!contract) {
    co_return std::unexpected(contract.error());
  }
  const auto name = native_symbol(false, symbol);
  // Checked before it is stored, so a contract without a usable multiplier never reaches the table
  // that scales trades.
  const auto multiplier = kucoin_contract_multiplier(*contract, symbol, name);
  if (!multiplier) {
    co_return std::unexpected(multiplier.error());
  }
  contract_sizes_.store(name, *multiplier);
  co_return kucoin_contract_meta(*contract, symbol, *multiplier);
}

boost::asio::awaitable<StreamResult> KucoinAdapter::stream(bool spot, std::vector<std::string> symbols,
                                                           StreamSink sink) {
  // Tested first, so that no request is spent on a session that cannot get a token.
  if (!poster_) {
    co_return std::unexpected(std::string("kucoin: no way to ask for a connection token"));
  }
  // Spot and futures each ask their own REST host, and a new token is requested for each session
  // rather than kept.
  const auto answer = co_await poster_->post(venue(), RestUrl(rest_host(spot), "/api/v1/bullet-public").str(),
                                             kucoin_token_weight);
  if (!answer) {
    co_return std::unexpected(answer.error());
  }
  const auto server = kucoin_server(*answer, clock_.now_ms());
  if (!server) {
    co_return std::unexpected(server.error());
  }
  // Comes after the token, so a refused token costs no contract requests for missing multipliers.
  auto instruments = co_await stream_instruments(spot, symbols);
  if (!instruments) {
    co_return std::unexpected(instruments.error());
  }
  // The address and the ping interval both come from the token answer; only the ping text and the
  // idle limit are fixed here. The address is copied into config, which leaves server->url whole
  // for the redaction below after config is moved away.
  WsStreamConfig config{.url = server->url,
                        .subscribe = kucoin_subscribe_texts(spot, *instruments),
                        .ping = WsPing{server->ping_interval, std::string(kucoin_ping_text)},
                        .idle = kucoin_idle};
  auto result = co_await run_ws_session(std::move(config), spot, std::move(sink),
                                        kucoin_frame_parser(spot, *instruments));
  if (!result) {
    // A connect failure may quote the address, which carries the token.
    co_return std::unexpected(types::redact_url_in(result.error(), server->url));
  }
  co_return result;
}

VenueCall<std::vector<types::Trade>> KucoinAdapter::recent_trades(bool spot, std::string symbol,
                                                                  std::int64_t /*after_id*/, std::int64_t since_ms) {
  // kucoin_trade_row multiplies on both markets, so 1.0 leaves spot sizes as they are.
  double multiplier = 1.0;
  if (!spot) {
    const auto known = co_await contract_size(symbol);
    if (!known) {
      co_return std::unexpected(known.error());
    }
    multiplier = *known;
  }
  co_return co_await get_read(
      RestUrl(rest_host(spot), spot ? "/api/v1/market/histories" : "/api/v1/trade/history")
          .text("symbol", native_symbol(spot, symbol))
          .str(),
      [&](const boost::json::value& answer) {
        return kucoin_recent_trades(answer, symbol, spot, multiplier, since_ms);
      });
}

VenueCall<types::OiPoint> KucoinAdapter::open_interest(std::string symbol) {
  const auto contract = co_await kucoin_contract(symbol);
  if (!contract) {
    co_return std::unexpected(contract.error());
  }
  // Read from the description just fetched, not from contract_sizes_, so the contract count and
  // its multiplier belong to the same answer. Nothing is stored here.
  const auto multiplier = kucoin_contract_multiplier(*contract, symbol, native_symbol(false, symbol));
  if (!multiplier) {
    co_return std::unexpected(multiplier.error());
  }
  co_return kucoin_contract_open_interest(*contract, symbol, *multiplier, clock_.now_ms());
}

VenueCall<types::FundingPoint> KucoinAdapter::funding(std::string symbol) {
  const auto contract = co_await kucoin_contract(symbol);
  if (!contract) {
    co_return std::unexpected(contract.error());
  }
  // The clock is read after the answer has arrived, because the next funding time is worked out by
  // adding the remaining milliseconds to it.
  co_return kucoin_contract_funding(*contract, symbol, clock_.now_ms());
}

}  // namespace kestrune::adapters
