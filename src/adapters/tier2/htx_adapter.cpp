/*
 * Turns each market-data call for HTX into a URL for the spot or the swap host, awaits get_read on
 * it and lets an htx_rows function make the record from the answer. The two markets differ in
 * host, path and symbol spelling, so a call settles these first. Swap trade sizes rest on a
 * contract size: meta stores it in contract_sizes_, while recent_trades and stream obtain it
 * before they read a trade and return early if that fails.
 */
#include "adapters/tier2/htx_adapter.hpp"

#include "adapters/rest_url.hpp"
#include "adapters/tier2/htx_rows.hpp"
#include "adapters/tier2/htx_stream.hpp"
#include "adapters/ws/ws_session.hpp"
#include "types/symbols.hpp"

namespace kestrune::adapters {
namespace {

constexpr std::int64_t spot_trades_size = 2000;
constexpr std::int64_t swap_trades_size = 300;

// Changes A to Z by arithmetic, with no locale involved; digits and other bytes pass through, so
// 1INCHUSDT becomes 1inchusdt.
std::string lower_case(std::string_view symbol) {
  std::string lower(symbol);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// "{swap host}{path}?contract_code={BTC-USDT}"
RestUrl swap_url(std::string_view path, std::string_view symbol) {
  RestUrl url(net::Endpoint::htx_swap_rest, path);
  url.text("contract_code", types::join_base_quote(symbol, '-'));
  return url;
}

}  // namespace

std::string HtxAdapter::native_symbol(bool spot, std::string_view symbol) const {
  return spot ? lower_case(symbol) : types::join_base_quote(symbol, '-');
}

VenueCall<types::SymbolMeta> HtxAdapter::meta(bool spot, std::string symbol) {
  if (spot) {
    // The lambda may hold symbol by reference: it is a by-value parameter kept in this coroutine's
    // frame, which lives on while get_read is awaited.
    co_return co_await get_read(
        RestUrl(net::Endpoint::htx_spot_rest, "/v1/settings/common/symbols").text("symbols", native_symbol(true, symbol)).str(),
        [&](const boost::json::value& answer) { return htx_spot_meta(answer, symbol); });
  }
  const auto name = native_symbol(false, symbol);
  auto meta = co_await get_read(swap_url("/linear-swap-api/v1/swap_contract_info", symbol).str(),
                                [&](const boost::json::value& answer) { return htx_swap_meta(answer, symbol, name); });
  // Stored under the contract code, not the caller's symbol. A failed answer stores nothing.
  if (meta) {
    contract_sizes_.store(name, meta->contract_size);
  }
  co_return meta;
}

boost::asio::awaitable<StreamResult> HtxAdapter::stream(bool spot, std::vector<std::string> symbols, StreamSink sink) {
  auto instruments = co_await stream_instruments(spot, symbols);
  if (!instruments) {
    co_return std::unexpected(instruments.error());
  }
  // The subscribe texts and the parser's channel table come from the same instruments, so their
  // channel names agree.
  auto config = htx_stream_config(spot, *instruments);
  co_return co_await run_ws_session(std::move(config), spot, std::move(sink), htx_frame_parser(*instruments));
}

VenueCall<std::vector<types::Trade>> HtxAdapter::recent_trades(bool spot, std::string symbol, std::int64_t /*after_id*/,
                                                               std::int64_t since_ms) {
  // Spot keeps 1.0, which htx_trade_row does not use for spot rows.
  double contract_size = 1.0;
  std::string url;
  if (spot) {
    url = RestUrl(net::Endpoint::htx_spot_rest, "/market/history/trade")
              .text("symbol", native_symbol(true, symbol))
              .number("size", spot_trades_size)
              .str();
  } else {
    // The local double hides the member function of the same name, so this-> is needed to call it.
    const auto known = co_await this->contract_size(symbol);
    if (!known) {
      co_return std::unexpected(known.error());
    }
    contract_size = *known;
    url = swap_url("/linear-swap-ex/market/history/trade", symbol).number("size", swap_trades_size).str();
  }
  co_return co_await get_read(std::move(url), [&](const boost::json::value& answer) {
    return htx_recent_trades(answer, symbol, spot, contract_size, since_ms);
  });
}

VenueCall<types::OiPoint> HtxAdapter::open_interest(std::string symbol) {
  co_return co_await get_read(swap_url("/linear-swap-api/v1/swap_open_interest", symbol).str(),
                              [&](const boost::json::value& answer) {
                                // The clock is read inside the lambda, so the point is stamped
                                // when the answer is converted, not when the request is sent.
                                return htx_open_interest(answer, symbol, clock_.now_ms());
                              });
}

VenueCall<types::FundingPoint> HtxAdapter::funding(std::string symbol) {
  co_return co_await get_read(swap_url("/linear-swap-api/v1/swap_funding_rate", symbol).str(),
                              [&](const boost::json::value& answer) { return htx_funding(answer, symbol, clock_.now_ms()); });
}

}  // namespace kestrune::adapters
