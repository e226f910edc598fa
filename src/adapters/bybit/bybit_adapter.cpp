/*
 * Serves the venue operations for Bybit by building a v5 URL, awaiting the request and handing the
 * JSON to a reader from the rows code. Symbol, category and host are set in one helper, and each
 * operation adds its own parameters. The reader lambdas capture by reference; this holds because
 * the coroutine takes its arguments by value and awaits the read before it ends. Candles, open
 * interest and funding are asked for the linear market only.
 */
#include "adapters/bybit/bybit_adapter.hpp"

#include <algorithm>

#include "adapters/bybit/bybit_rows.hpp"
#include "adapters/bybit/bybit_stream.hpp"
#include "adapters/interval_names.hpp"
#include "adapters/rest_url.hpp"
#include "adapters/ws/ws_session.hpp"

namespace kestrune::adapters {
namespace {

constexpr std::int64_t recent_trades_limit = 1000;
constexpr std::int64_t klines_limit = 1000;
constexpr std::uint32_t funding_history_limit = 200;

// Bybit's bar codes; it has none of 8 hours or 3 days.
constexpr std::pair<std::string_view, std::string_view> interval_codes[] = {
    {"1m", "1"},   {"3m", "3"},   {"5m", "5"},   {"15m", "15"}, {"30m", "30"}, {"1h", "60"},
    {"2h", "120"}, {"4h", "240"}, {"6h", "360"}, {"12h", "720"}, {"1d", "D"},  {"1w", "W"},
};

// Bybit serves both markets from the same paths, so this parameter alone decides which one
// answers.
std::string_view category(bool spot) {
  return spot ? "spot" : "linear";
}

// "{host}{path}?category={}&symbol={}"
RestUrl symbol_url(std::string_view path, bool spot, std::string_view symbol) {
  RestUrl url(net::Endpoint::bybit_rest, path);
  url.text("category", category(spot)).text("symbol", symbol);
  return url;
}

std::string tickers_url(std::string_view symbol) {
  return symbol_url("/v5/market/tickers", false, symbol).str();
}

}  // namespace

boost::asio::awaitable<StreamResult> BybitAdapter::stream(bool spot, std::vector<std::string> symbols,
                                                          StreamSink sink) {
  // The symbols are needed twice, for the subscription and for the parser's name lookup, so they
  // are passed on without being moved.
  co_return co_await run_ws_session(bybit_stream_config(spot, symbols), spot, std::move(sink),
                                    bybit_frame_parser(same_name_instruments(symbols)));
}

VenueCall<types::SymbolMeta> BybitAdapter::meta(bool spot, std::string symbol) {
  // The symbol is also given to the reader, which puts it into the result and into the error for
  // an unknown instrument.
  co_return co_await get_read(symbol_url("/v5/market/instruments-info", spot, symbol).str(),
                              [&](const boost::json::value& answer) { return bybit_instrument_meta(answer, symbol); });
}

VenueCall<std::vector<types::Trade>> BybitAdapter::recent_trades(bool spot, std::string symbol,
                                                                 std::int64_t /*after_id*/, std::int64_t since_ms) {
  // The request has no time filter: since_ms is applied by the reader to the trades that came
  // back. Trades older than the last 1000 are out of reach, however early since_ms is.
  co_return co_await get_read(
      symbol_url("/v5/market/recent-trade", spot, symbol).number("limit", recent_trades_limit).str(),
      [&](const boost::json::value& answer) { return bybit_recent_trades(answer, symbol, spot, since_ms); });
}

VenueCall<std::vector<types::LiveCandle>> BybitAdapter::klines(std::string symbol, std::string interval,
                                                               std::int64_t start_ms, std::int64_t end_ms) {
  // The name is translated before any request is made, so "8h" or "3d" fails without using the
  // REST budget, while "4h" is sent as "240".
  const auto code = venue_interval(interval_codes, venue(), interval);
  if (!code) {
    co_return std::unexpected(code.error());
  }
  co_return co_await get_read(symbol_url("/v5/market/kline", false, symbol)
                                  .text("interval", *code)
                                  .number("start", start_ms)
                                  .number("end", end_ms)
                                  .number("limit", klines_limit)
                                  .str(),
                              bybit_candles);
}

VenueCall<types::OiPoint> BybitAdapter::open_interest(std::string symbol) {
  co_return co_await get_read(tickers_url(symbol), [&](const boost::json::value& answer) {
    // The clock is read inside the reader, so the point is stamped when the answer is processed
    // and not when the request was sent.
    return bybit_ticker_open_interest(answer, symbol, clock_.now_ms());
  });
}

VenueCall<types::FundingPoint> BybitAdapter::funding(std::string symbol) {
  co_return co_await get_read(tickers_url(symbol), [&](const boost::json::value& answer) {
    return bybit_ticker_funding(answer, symbol, clock_.now_ms());
  });
}

VenueCall<std::vector<types::FundingPoint>> BybitAdapter::funding_history(std::string symbol, std::uint32_t limit) {
  // A limit of 500 is sent as 200 and one of 50 stays 50; there is no lower bound, so 0 is sent as
  // 0.
  co_return co_await get_read(
      symbol_url("/v5/market/funding/history", false, symbol).number("limit", std::min(limit, funding_history_limit)).str(),
      [&](const boost::json::value& answer) { return bybit_funding_history(answer, symbol); });
}

VenueCall<std::vector<types::OiPoint>> BybitAdapter::oi_history(std::string symbol) {
  // The history is fetched first, and its failure ends the call before the ticker is requested.
  // 200 points of five minutes reach back about 16 hours 40 minutes.
  auto history =
      co_await get(symbol_url("/v5/market/open-interest", false, symbol).members("intervalTime=5min&limit=200").str());
  if (!history) {
    co_return std::unexpected(history.error());
  }
  // The history rows carry no value in dollars, so a second request supplies the mark price. If it
  // fails the whole call fails, even though the history was read.
  co_return co_await get_read(tickers_url(symbol), [&](const boost::json::value& tickers) {
    return bybit_open_interest_history(*history, symbol, bybit_ticker_mark(tickers));
  });
}

}  // namespace kestrune::adapters
