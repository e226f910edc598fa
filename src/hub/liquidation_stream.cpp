#include "hub/liquidation_stream.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <boost/json/parse.hpp>

#include "adapters/binance/binance_stream.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/select.hpp"
#include "net/ws_client.hpp"
#include "net/ws_frame_pump.hpp"
#include "types/lenient_json.hpp"

namespace kestrune::hub {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr auto connect_limit = 15s;
// The stream is quiet in calm markets; only this long a silence means a dead connection.
constexpr auto frame_limit = 300s;
constexpr auto first_backoff = 2s;
constexpr auto max_backoff = 60s;

// The value at `key`, or 0 when it does not read as a number above 0.
double positive_or_zero(const boost::json::value& order, std::string_view key) {
  const double value = types::json_f64(order, key);
  return value > 0 ? value : 0;
}

std::string text_or_empty(const boost::json::object& order, std::string_view key) {
  const auto* value = order.if_contains(key);
  return value != nullptr && value->is_string() ? std::string(value->get_string()) : std::string();
}

// Stores the frame's liquidation and, at most hourly, drops rows past the retention.
void store_liquidation(store::Store& store, const types::Clock& clock, std::string_view frame,
                       std::int64_t& last_cleanup_ms) {
  const auto liquidation = read_liquidation(frame, clock.now_ms());
  if (!liquidation) {
    return;
  }
  store.insert_liquidation(liquidation->ts, liquidation->symbol, liquidation->side, liquidation->px,
                           liquidation->qty);
  const std::int64_t now = clock.now_ms();
  if (now - last_cleanup_ms > liquidation_prune_every_ms) {
    last_cleanup_ms = now;
    store.prune_liqs(now - liquidation_retention_ms);
  }
}

// Reads until the connection fails, ends or stays silent for frame_limit.
asio::awaitable<void> read_liquidations(net::WsConnection connection, store::Store& store, const types::Clock& clock,
                                        std::int64_t& last_cleanup_ms) {
  auto executor = co_await asio::this_coro::executor;
  net::WsFramePump pump(executor, std::make_shared<net::WsConnection>(std::move(connection)));
  for (;;) {
    auto event = co_await net::select(net::on_recv(pump.frames()),
                                      net::on_deadline(net::now(executor) + frame_limit, executor));
    if (event.index() == 1) {
      co_return;
    }
    const auto& received = std::get<0>(event);
    if (!received || !*received || !**received) {
      co_return;
    }
    const net::WsFrame& frame = ***received;
    if (frame.kind == net::WsFrameKind::text) {
      store_liquidation(store, clock, frame.payload, last_cleanup_ms);
    }
  }
}

}  // namespace

std::optional<Liquidation> read_liquidation(std::string_view frame, std::int64_t now_ms) {
  std::error_code parse_error;
  const auto root = boost::json::parse(frame, parse_error);
  if (parse_error || !root.is_object()) {
    return std::nullopt;
  }
  const auto* data = root.get_object().if_contains("data");
  const auto* order = data != nullptr && data->is_object() ? data->get_object().if_contains("o") : nullptr;
  if (order == nullptr || !order->is_object()) {
    return std::nullopt;
  }
  Liquidation out;
  out.symbol = text_or_empty(order->get_object(), "s");
  const double average = positive_or_zero(*order, "ap");
  out.px = average > 0 ? average : types::json_f64(*order, "p");
  const double filled = positive_or_zero(*order, "z");
  out.qty = filled > 0 ? filled : types::json_f64(*order, "q");
  if (out.symbol.empty() || !(out.px > 0) || !(out.qty > 0) || !(out.px * out.qty >= min_liquidation_usd)) {
    return std::nullopt;
  }
  const std::int64_t trade_ms = types::json_i64(*order, "T");
  out.ts = trade_ms < 1 ? now_ms : trade_ms;
  out.side = text_or_empty(order->get_object(), "S") == "SELL" ? 1 : 0;
  return out;
}

asio::awaitable<void> run_liquidation_stream(std::shared_ptr<store::Store> store, const types::Clock& clock) {
  const auto url = adapters::binance_liquidation_stream_url();
  net::Duration backoff = first_backoff;
  std::int64_t last_cleanup_ms = 0;
  for (;;) {
    auto connected = co_await net::ws_connect(url, {.timeout = connect_limit});
    if (connected) {
      backoff = first_backoff;
      co_await read_liquidations(std::move(*connected), *store, clock, last_cleanup_ms);
    }
    co_await net::sleep(backoff);
    backoff = std::min<net::Duration>(backoff * 2, max_backoff);
  }
}

}  // namespace kestrune::hub
