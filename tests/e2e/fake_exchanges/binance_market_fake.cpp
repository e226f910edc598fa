/*
 * Serves Binance's market-wide futures streams, with all tickers and all mark prices in one frame
 * each, and the REST asks that go with them, and can be switched into faulty behaviour. Two
 * process-wide atomics hold the current modes; HTTP handlers set them by name, and they stay set
 * until the next change. A connection picks its behaviour from the stream mode once, at its start,
 * whereas the klines mode is read on each matching ask. binance_market_rest returns nullopt for
 * whatever it leaves to the caller's other responders.
 */
#include "binance_market_fake.hpp"

#include <atomic>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "binance_series_fake.hpp"
#include "binance_tools_fake.hpp"
#include "fake_symbols.hpp"
#include "net/use_tuple.hpp"
#include "types/clock.hpp"

namespace kestrune::e2e {
namespace {

// Atomic because a handler may change it while open streams are reading it.
std::atomic<MarketStreamMode> market_mode{MarketStreamMode::live};

// These spellings are what the "mode" parameter must match exactly, note the hyphens in
// "data-then-close"; mode_handler's expected text lists them again and has to be kept in step.
constexpr std::pair<std::string_view, MarketStreamMode> mode_names[] = {
    {"live", MarketStreamMode::live},
    {"refuse", MarketStreamMode::refuse},
    {"silent", MarketStreamMode::silent},
    {"garbage", MarketStreamMode::garbage},
    {"data-then-close", MarketStreamMode::data_then_close},
    {"split", MarketStreamMode::split},
};

// The two faults differ in depth: object is valid JSON of the wrong shape, an error object where
// an array is due, while garbage does not parse as JSON at all.
enum class FlushKlinesMode { series, object, garbage };
std::atomic<FlushKlinesMode> flush_klines_mode{FlushKlinesMode::series};

constexpr std::pair<std::string_view, FlushKlinesMode> flush_klines_names[] = {
    {"series", FlushKlinesMode::series},
    {"object", FlushKlinesMode::object},
    {"garbage", FlushKlinesMode::garbage},
};

// 15 minutes, matching the "15m" interval that binance_market_rest tests for.
constexpr std::int64_t flush_kline_ms = 900000;
// Both the number of rows built and the "limit" that routes an ask to flush_klines, so the answer
// has as many rows as were asked for.
constexpr std::int64_t flush_kline_count = 499;
// A triangle wave over 16 klines (4 hours), within the script's price band.
constexpr std::int64_t wave_klines = 16;
// The wave swings 4 steps either way, a quarter of max_tick_offset, which leaves room for the 2
// ticks that flush_klines adds for high and low.
constexpr std::int64_t wave_step_ticks = max_tick_offset / wave_klines;

// Depends on the open time alone, so a given kline has the same close in every answer, and any
// kline's predecessor can be worked out without keeping state.
std::int64_t wave_ticks(const FakeSymbol& symbol, std::int64_t open_ms) {
  const std::int64_t phase = open_ms / flush_kline_ms % wave_klines;
  // Climbs for 8 klines, then falls for 8: phase 0 gives 0, phase 8 gives 8, phase 12 gives 4.
  // Less the 4 below, these lie 4 steps under the base price, 4 steps over it and right on it.
  const std::int64_t rise = phase < wave_klines / 2 ? phase : wave_klines - phase;
  return symbol.base_ticks + (rise - wave_klines / 4) * wave_step_ticks;
}

std::string flush_klines(const FakeSymbol& symbol, std::int64_t now_ms) {
  switch (flush_klines_mode.load()) {
    case FlushKlinesMode::object:
      return R"({"code":-1003,"msg":"Too many requests."})";
    case FlushKlinesMode::garbage:
      return "<html>busy</html>";
    case FlushKlinesMode::series:
      break;
  }
  // Rounded down to the quarter hour, so the last row is the kline still running at now_ms.
  const std::int64_t last_open = now_ms / flush_kline_ms * flush_kline_ms;
  std::string rows;
  // Counts down so that the rows come out oldest first; the first one opens 498 intervals before
  // the last.
  for (std::int64_t index = flush_kline_count - 1; index >= 0; --index) {
    const std::int64_t open_ms = last_open - index * flush_kline_ms;
    const std::int64_t close = wave_ticks(symbol, open_ms);
    const auto price = [&](std::int64_t ticks) { return decimal_text(ticks, symbol.price_decimals); };
    // Each kline opens at the close of the one before it, so the series has no gaps. The close
    // time is the last millisecond before the next open, 899999 ms after this one.
    rows += fmt::format(R"({}[{},"{}","{}","{}","{}","100",{},"1000",10,"50","500","0"])", rows.empty() ? "" : ",",
                        open_ms, price(wave_ticks(symbol, open_ms - flush_kline_ms)), price(close + 2),
                        price(close - 2), price(close), open_ms + flush_kline_ms - 1);
  }
  return "[" + rows + "]";
}

// An unknown name leaves the mode as it was and returns false. The array is taken by reference so
// that its length is deduced.
template <class Mode, std::size_t n>
bool set_mode(std::atomic<Mode>& mode, const std::pair<std::string_view, Mode> (&names)[n], std::string_view name) {
  for (const auto& [known, value] : names) {
    if (known == name) {
      mode = value;
      return true;
    }
  }
  return false;
}

// POSTs a mode by name; a name the fake does not know is refused with the expected ones.
net::HttpHandler mode_handler(bool (*set)(std::string_view), std::string_view expected) {
  // Captures live in the closure and not in the coroutine's frame, so the handler must outlive its
  // running calls. `expected` is only a view; the callers pass string literals.
  return [set, expected](net::ServerRequest request) -> boost::asio::awaitable<net::ServerResponse> {
    if (request.method != "POST") {
      co_return net::ServerResponse{405, {{"content-type", "text/plain"}}, "faults are POSTed"};
    }
    // Stays empty when the target does not parse or has no "mode"; no table holds an empty name,
    // so both cases end in the 400 below.
    std::string mode;
    if (const auto target = boost::urls::parse_origin_form(request.target)) {
      if (const auto found = target->params().find("mode"); found != target->params().end()) {
        mode = std::string((*found).value);
      }
    }
    if (!set(mode)) {
      co_return net::ServerResponse{400, {{"content-type", "text/plain"}},
                                    fmt::format("unknown mode '{}' (expected {})", mode, expected)};
    }
    co_return net::ServerResponse{200, {{"content-type", "text/plain"}}, "ok"};
  };
}

std::string ticker_item(const FakeSymbol& symbol, std::int64_t now_ms) {
  // Read for every item, so a change between live and split reaches connections that are already
  // open. Split turns ETHUSDT negative while the other fake symbols keep rising.
  const bool falls = market_mode.load() == MarketStreamMode::split && symbol.symbol == "ETHUSDT";
  return fmt::format(R"({{"e":"24hrTicker","E":{},"s":"{}","P":"{}","c":"{}","q":"250000000","C":{}}})", now_ms,
                     symbol.symbol, falls ? "-1.250" : "1.250", base_price_text(symbol), now_ms);
}

std::string mark_item(const FakeSymbol& symbol, std::int64_t now_ms) {
  return fmt::format(R"({{"e":"markPriceUpdate","E":{},"s":"{}","p":"{}","r":"0.00010000","T":{}}})", now_ms,
                     symbol.symbol, base_price_text(symbol), next_funding_ms(now_ms));
}

// Wraps all fake symbols, then the tool rows, in one combined-stream envelope; `item` and
// `tool_items` must produce rows of the same event type.
std::string stream_array(std::string_view stream, std::string (*item)(const FakeSymbol&, std::int64_t),
                         std::string (*tool_items)(std::int64_t), std::int64_t now_ms) {
  const auto tools = tool_items(now_ms);
  return fmt::format(R"({{"stream":"{}","data":[{}{}{}]}})", stream,
                     joined_rows("", [&](const FakeSymbol& symbol) { return item(symbol, now_ms); }),
                     tools.empty() ? "" : ",", tools);
}

// Frames are named before each send: g++ 12 mishandles a temporary argument of a coroutine inside co_await.
boost::asio::awaitable<bool> send_frame(net::WsConnection& connection, net::WsFrame frame) {
  const auto sent = co_await connection.send(std::move(frame));
  co_return sent.has_value();
}

// Both frames carry the same time. A failed first send skips the second, and false tells the
// caller to stop.
boost::asio::awaitable<bool> send_arrays(net::WsConnection& connection) {
  const auto now_ms = types::now_ms();
  auto tickers = net::WsFrame::text(stream_array("!ticker@arr", ticker_item, tool_stream_tickers, now_ms));
  if (!co_await send_frame(connection, std::move(tickers))) {
    co_return false;
  }
  auto marks = net::WsFrame::text(stream_array("!markPrice@arr@1s", mark_item, tool_stream_marks, now_ms));
  co_return co_await send_frame(connection, std::move(marks));
}

// Suspends the coroutine without blocking its thread; the wait's result is dropped, so a cancelled
// timer just ends the pause early.
boost::asio::awaitable<void> second() {
  boost::asio::steady_timer wait(co_await boost::asio::this_coro::executor, std::chrono::seconds(1));
  (void)co_await wait.async_wait(net::use_tuple);
}

}  // namespace

bool set_market_stream_mode(std::string_view name) { return set_mode(market_mode, mode_names, name); }

bool set_flush_klines_mode(std::string_view name) { return set_mode(flush_klines_mode, flush_klines_names, name); }

// Looks for the ticker array only; run_binance_market_stream then sends the mark prices too,
// whatever else the target names.
bool is_binance_market_stream(std::string_view target) { return target.find("!ticker@arr") != std::string_view::npos; }

// Sends `frame` every second until the client leaves.
boost::asio::awaitable<void> repeat_every_second(net::WsConnection& connection, const net::WsFrame& frame) {
  for (;;) {
    // send_frame consumes its argument, so each round needs a fresh copy to keep `frame` for the
    // next.
    auto copy = frame;
    if (!co_await send_frame(connection, std::move(copy))) {
      co_return;
    }
    co_await second();
  }
}

// Owns the connection, which is destroyed when the coroutine ends, after whichever case has run.
boost::asio::awaitable<void> run_binance_market_stream(net::WsConnection connection) {
  // Read once per connection: a client already in one of the loops below stays in it, and a newly
  // set mode takes hold when it connects again.
  switch (market_mode.load()) {
    // The upgrade has already succeeded here; the refusal is a close frame with 1008, policy
    // violation, and no data before it.
    case MarketStreamMode::refuse: {
      auto refused = net::WsFrame::close(1008, "refused");
      co_await send_frame(connection, std::move(refused));
      break;
    }
    case MarketStreamMode::data_then_close:
      // The normal close, 1000, is sent only if both arrays went out.
      if (co_await send_arrays(connection)) {
        auto closing = net::WsFrame::close(1000, "closing");
        co_await send_frame(connection, std::move(closing));
      }
      break;
    // Pings show that the peer is alive although no data ever arrives, which is different from a
    // dead connection.
    case MarketStreamMode::silent: {
      const auto ping = net::WsFrame::ping("quiet");
      co_await repeat_every_second(connection, ping);
      break;
    }
    case MarketStreamMode::garbage: {
      const auto garbage = net::WsFrame::text("<html>not json");
      co_await repeat_every_second(connection, garbage);
      break;
    }
    // Split shares this loop, as its difference lies wholly in ticker_item.
    case MarketStreamMode::live:
    case MarketStreamMode::split:
      while (co_await send_arrays(connection)) {
        co_await second();
      }
      break;
  }
}

std::optional<std::string> binance_market_rest(const RestAsk& ask) {
  if (ask.host != "fapi.binance.com") {
    return std::nullopt;
  }
  // With a symbol only two exact asks are answered here, told apart by their limit; the rest go
  // back to the caller with nullopt.
  if (!ask.param("symbol").empty()) {
    if (ask.path == "/fapi/v1/klines" && ask.param("interval") == "15m" && ask.number("limit", 0) == flush_kline_count) {
      const auto* symbol = find_fake_symbol(ask.param("symbol"));
      return symbol == nullptr ? std::nullopt : std::optional(flush_klines(*symbol, ask.now_ms));
    }
    // Two points five minutes apart, oldest first, with open interest rising from 1000 to 1001.
    // With another limit the ask is left to later responders.
    if (ask.path == "/futures/data/openInterestHist" && ask.number("limit", 0) == 2 &&
        find_fake_symbol(ask.param("symbol")) != nullptr) {
      return fmt::format(R"([{{"symbol":"{0}","sumOpenInterest":"1000","sumOpenInterestValue":"50000000",)"
                         R"("timestamp":{1}}},{{"symbol":"{0}","sumOpenInterest":"1001","sumOpenInterestValue":)"
                         R"("50100000","timestamp":{2}}}])",
                         ask.param("symbol"), futures_data_stamp(ask.now_ms - 600000),
                         futures_data_stamp(ask.now_ms - 300000));
    }
    return std::nullopt;
  }
  // Reached only without a symbol, so the answer is an array over all symbols plus the tool rows;
  // an ask for one symbol has already left above.
  if (ask.path == "/fapi/v1/premiumIndex") {
    const auto tools = tool_premium_rows(ask.now_ms);
    return "[" + joined_rows("", [&](const FakeSymbol& symbol) {
             return fmt::format(R"({{"symbol":"{}","markPrice":"{}","lastFundingRate":"0.00010000",)"
                                R"("nextFundingTime":{},"time":{}}})",
                                symbol.symbol, base_price_text(symbol), next_funding_ms(ask.now_ms), ask.now_ms);
           }) + (tools.empty() ? "" : "," + tools) + "]";
  }
  if (ask.path == "/fapi/v1/fundingInfo") {
    return "[" + joined_rows("", [](const FakeSymbol& symbol) {
             return fmt::format(R"({{"symbol":"{}","adjustedFundingRateCap":"0.02","adjustedFundingRateFloor":"-0.02",)"
                                R"("fundingIntervalHours":8}})",
                                symbol.symbol);
           }) + "]";
  }
  return std::nullopt;
}

// Each handler pairs a setter with the text shown in the 400 answer.
net::HttpHandler market_stream_mode_handler() {
  return mode_handler(set_market_stream_mode, "live, refuse, silent, garbage, data-then-close or split");
}

net::HttpHandler flush_klines_mode_handler() { return mode_handler(set_flush_klines_mode, "series, object or garbage"); }

}  // namespace kestrune::e2e
