/*
 * Sends a fixed list of liquidation orders over a WebSocket, one at a time and stamped with the
 * current time, until the connection ends. send_script walks the list by index and
 * liquidation_event_text turns an index and a time into the frame. Each connection starts at the
 * first order, whatever other connections have received.
 */
#include "fake_liquidations.hpp"

#include <array>
#include <chrono>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "depth_session.hpp"
#include "net/use_tuple.hpp"
#include "types/clock.hpp"

namespace kestrune::e2e {
namespace {

namespace asio = boost::asio;

// Price and quantity stay text, so they reach the client digit for digit, without rounding through
// a double.
struct ScriptedOrder {
  std::string_view symbol;
  std::string_view side;  // "SELL" liquidates a long
  std::string_view price;
  std::string_view qty;
};

// BTCUSDT within the fake's price band around 60000, so the circles sit on its candles.
constexpr std::array<ScriptedOrder, scripted_liquidations> script{{
    {"BTCUSDT", "SELL", "60000", "0.3333333333333333"},  // 20000 USD exactly, as the product rounds
    {"BTCUSDT", "SELL", "60050.0", "0.5"},
    {"BTCUSDT", "BUY", "59950.0", "0.4"},
    {"BTCUSDT", "SELL", "60020.0", "10"},  // 600200 USD: its circle carries the amount
    {"BTCUSDT", "BUY", "59980.0", "0.01"},  // under 1000 USD: not recorded
    {"ETHUSDT", "SELL", "3000.00", "10"},
    {"BTCUSDT", "BUY", "59990.0", "0.1"},  // recorded, under the chart's default minimum
}};

constexpr auto send_every = std::chrono::seconds(1);

// The first event goes out at once and the wait follows it, so a new client need not sit through a
// second of silence. A failed send ends the loop.
asio::awaitable<void> send_script(net::WsConnection& connection) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (std::size_t index = 0;; ++index) {
    auto frame = net::WsFrame::text(liquidation_event_text(index, types::now_ms()));
    if (!co_await connection.send(std::move(frame))) {
      co_return;
    }
    timer.expires_after(send_every);
    (void)co_await timer.async_wait(net::use_tuple);
  }
}

}  // namespace

std::string liquidation_event_text(std::size_t index, std::int64_t now_ms) {
  // The index only grows, and the remainder makes the list repeat after its last order.
  const auto& order = script[index % script.size()];
  // The quantity fills q, l and z and the price fills p and ap, so the order reads as filled
  // completely, in one go, at its own price.
  return fmt::format(
      R"({{"stream":"!forceOrder@arr","data":{{"e":"forceOrder","E":{},"o":{{"s":"{}","S":"{}","o":"LIMIT","f":"IOC",)"
      R"("q":"{}","p":"{}","ap":"{}","X":"FILLED","l":"{}","z":"{}","T":{}}}}}}})",
      now_ms, order.symbol, order.side, order.qty, order.price, order.price, order.qty, order.qty, now_ms);
}

bool is_liquidation_stream(std::string_view target) { return target.find("!forceOrder@arr") != std::string_view::npos; }

asio::awaitable<void> run_liquidation_stream(net::WsConnection connection) {
  using namespace asio::experimental::awaitable_operators;
  // Whichever side finishes first cancels the other: a client that closes ends the endless
  // sending. Both use the connection by reference, so it lives in this coroutine until they are
  // done.
  co_await (read_until_closed(connection) || send_script(connection));
}

}  // namespace kestrune::e2e
