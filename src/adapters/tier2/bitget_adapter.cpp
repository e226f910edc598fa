/*
 * Reads Bitget's spot and USDT futures data: a REST method builds its address, sends it through
 * get_read and leaves the answer to a row reader, while live trades run in a WebSocket session.
 * Futures requests also carry the product type. Open interest and funding each make their own
 * request to the same ticker address.
 */
#include "adapters/tier2/bitget_adapter.hpp"

#include "adapters/rest_url.hpp"
#include "adapters/tier2/bitget_rows.hpp"
#include "adapters/tier2/bitget_stream.hpp"
#include "adapters/ws/ws_session.hpp"

namespace kestrune::adapters {
namespace {

constexpr std::int64_t bitget_trades_limit = 100;
constexpr std::string_view futures_product = "USDT-FUTURES";

std::string ticker_url(std::string_view symbol) {
  return RestUrl(net::Endpoint::bitget_rest, "/api/v2/mix/market/ticker")
      .text("symbol", symbol)
      .text("productType", futures_product)
      .str();
}

}  // namespace

VenueCall<types::SymbolMeta> BitgetAdapter::meta(bool spot, std::string symbol) {
  std::string url = spot ? RestUrl(net::Endpoint::bitget_rest, "/api/v2/spot/public/symbols").text("symbol", symbol).str()
                         : RestUrl(net::Endpoint::bitget_rest, "/api/v2/mix/market/contracts")
                               .text("productType", futures_product)
                               .text("symbol", symbol)
                               .str();
  // The lambda refers to symbol and spot in this coroutine's frame, which stays alive because the
  // call is awaited in the same expression.
  co_return co_await get_read(std::move(url), [&](const boost::json::value& answer) {
    return bitget_symbol_meta(answer, symbol, spot);
  });
}

boost::asio::awaitable<StreamResult> BitgetAdapter::stream(bool spot, std::vector<std::string> symbols,
                                                           StreamSink sink) {
  // The subscriptions and the parser's table come from the same list, so pushes can be matched by
  // name. The table's contract size of 1 leaves stream sizes unscaled, and no metadata request is
  // needed first.
  co_return co_await run_ws_session(bitget_stream_config(spot, symbols), spot, std::move(sink),
                                    bitget_frame_parser(same_name_instruments(symbols)));
}

VenueCall<std::vector<types::Trade>> BitgetAdapter::recent_trades(bool spot, std::string symbol, std::int64_t after_id,
                                                                  std::int64_t since_ms) {
  RestUrl url(net::Endpoint::bitget_rest, spot ? "/api/v2/spot/market/fills" : "/api/v2/mix/market/fills");
  url.text("symbol", symbol);
  if (!spot) {
    url.text("productType", futures_product);
  }
  // after_id and since_ms are not sent; they only reach the reader of the answer. One call makes
  // one request, so trades beyond the rows it returns are not fetched.
  url.number("limit", bitget_trades_limit);
  // Moving the builder picks the str() overload that hands over its text without a copy.
  co_return co_await get_read(std::move(url).str(), [&](const boost::json::value& answer) {
    return bitget_recent_trades(answer, symbol, spot, after_id, since_ms);
  });
}

VenueCall<types::OiPoint> BitgetAdapter::open_interest(std::string symbol) {
  co_return co_await get_read(ticker_url(symbol), [&](const boost::json::value& answer) {
    // The clock is read once the answer has arrived, so the record is stamped with the time of
    // reading, not of sending.
    return bitget_ticker_open_interest(answer, symbol, clock_.now_ms());
  });
}

VenueCall<types::FundingPoint> BitgetAdapter::funding(std::string symbol) {
  co_return co_await get_read(ticker_url(symbol), [&](const boost::json::value& answer) {
    return bitget_ticker_funding(answer, symbol, clock_.now_ms());
  });
}

}  // namespace kestrune::adapters
