#include "binance_market_fake.hpp"

#include <atomic>
#include <chrono>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "fake_symbols.hpp"
#include "net/use_tuple.hpp"
#include "types/clock.hpp"

namespace kestrune::e2e {
namespace {

std::atomic<MarketStreamMode> market_mode{MarketStreamMode::live};

constexpr std::pair<std::string_view, MarketStreamMode> mode_names[] = {
    {"live", MarketStreamMode::live},
    {"refuse", MarketStreamMode::refuse},
    {"silent", MarketStreamMode::silent},
    {"garbage", MarketStreamMode::garbage},
    {"data-then-close", MarketStreamMode::data_then_close},
};

std::string ticker_item(const FakeSymbol& symbol, std::int64_t now_ms) {
  return fmt::format(R"({{"e":"24hrTicker","E":{},"s":"{}","P":"1.250","c":"{}","q":"250000000","C":{}}})", now_ms,
                     symbol.symbol, base_price_text(symbol), now_ms);
}

std::string mark_item(const FakeSymbol& symbol, std::int64_t now_ms) {
  return fmt::format(R"({{"e":"markPriceUpdate","E":{},"s":"{}","p":"{}","r":"0.00010000","T":{}}})", now_ms,
                     symbol.symbol, base_price_text(symbol), next_funding_ms(now_ms));
}

std::string stream_array(std::string_view stream, std::string (*item)(const FakeSymbol&, std::int64_t),
                         std::int64_t now_ms) {
  return fmt::format(R"({{"stream":"{}","data":[{}]}})", stream,
                     joined_rows("", [&](const FakeSymbol& symbol) { return item(symbol, now_ms); }));
}

// Frames are named before each send: g++ 12 mishandles a temporary argument of a coroutine inside co_await.
boost::asio::awaitable<bool> send_frame(net::WsConnection& connection, net::WsFrame frame) {
  const auto sent = co_await connection.send(std::move(frame));
  co_return sent.has_value();
}

boost::asio::awaitable<bool> send_arrays(net::WsConnection& connection) {
  const auto now_ms = types::now_ms();
  auto tickers = net::WsFrame::text(stream_array("!ticker@arr", ticker_item, now_ms));
  if (!co_await send_frame(connection, std::move(tickers))) {
    co_return false;
  }
  auto marks = net::WsFrame::text(stream_array("!markPrice@arr@1s", mark_item, now_ms));
  co_return co_await send_frame(connection, std::move(marks));
}

boost::asio::awaitable<void> second() {
  boost::asio::steady_timer wait(co_await boost::asio::this_coro::executor, std::chrono::seconds(1));
  (void)co_await wait.async_wait(net::use_tuple);
}

}  // namespace

bool set_market_stream_mode(std::string_view name) {
  for (const auto& [known, mode] : mode_names) {
    if (known == name) {
      market_mode = mode;
      return true;
    }
  }
  return false;
}

bool is_binance_market_stream(std::string_view target) { return target.find("!ticker@arr") != std::string_view::npos; }

// Sends `frame` every second until the client leaves.
boost::asio::awaitable<void> repeat_every_second(net::WsConnection& connection, const net::WsFrame& frame) {
  for (;;) {
    auto copy = frame;
    if (!co_await send_frame(connection, std::move(copy))) {
      co_return;
    }
    co_await second();
  }
}

boost::asio::awaitable<void> run_binance_market_stream(net::WsConnection connection) {
  switch (market_mode.load()) {
    case MarketStreamMode::refuse: {
      auto refused = net::WsFrame::close(1008, "refused");
      co_await send_frame(connection, std::move(refused));
      break;
    }
    case MarketStreamMode::data_then_close:
      if (co_await send_arrays(connection)) {
        auto closing = net::WsFrame::close(1000, "closing");
        co_await send_frame(connection, std::move(closing));
      }
      break;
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
    case MarketStreamMode::live:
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
  if (!ask.param("symbol").empty()) {
    if (ask.path == "/futures/data/openInterestHist" && ask.number("limit", 0) == 2 &&
        find_fake_symbol(ask.param("symbol")) != nullptr) {
      return fmt::format(R"([{{"symbol":"{0}","sumOpenInterest":"1000","sumOpenInterestValue":"50000000",)"
                         R"("timestamp":{1}}},{{"symbol":"{0}","sumOpenInterest":"1001","sumOpenInterestValue":)"
                         R"("50100000","timestamp":{2}}}])",
                         ask.param("symbol"), ask.now_ms - 600000, ask.now_ms - 300000);
    }
    return std::nullopt;
  }
  if (ask.path == "/fapi/v1/premiumIndex") {
    return "[" + joined_rows("", [&](const FakeSymbol& symbol) {
             return fmt::format(R"({{"symbol":"{}","markPrice":"{}","lastFundingRate":"0.00010000",)"
                                R"("nextFundingTime":{},"time":{}}})",
                                symbol.symbol, base_price_text(symbol), next_funding_ms(ask.now_ms), ask.now_ms);
           }) + "]";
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

net::HttpHandler market_stream_mode_handler() {
  return [](net::ServerRequest request) -> boost::asio::awaitable<net::ServerResponse> {
    if (request.method != "POST") {
      co_return net::ServerResponse{405, {{"content-type", "text/plain"}}, "faults are POSTed"};
    }
    std::string mode;
    if (const auto target = boost::urls::parse_origin_form(request.target)) {
      if (const auto found = target->params().find("mode"); found != target->params().end()) {
        mode = std::string((*found).value);
      }
    }
    if (!set_market_stream_mode(mode)) {
      co_return net::ServerResponse{
          400, {{"content-type", "text/plain"}},
          fmt::format("unknown mode '{}' (expected live, refuse, silent, garbage or data-then-close)", mode)};
    }
    co_return net::ServerResponse{200, {{"content-type", "text/plain"}}, "ok"};
  };
}

}  // namespace kestrune::e2e
