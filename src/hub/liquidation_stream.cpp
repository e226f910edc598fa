#include "hub/liquidation_stream.hpp"

#include <utility>

#include "adapters/liquidation_feed.hpp"
#include "net/runtime/blocking.hpp"
#include "net/runtime/clock.hpp"
#include "net/ws_backoff.hpp"
#include "net/ws_client.hpp"
#include "net/ws_stream.hpp"

namespace kestrune::hub {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr auto connect_limit = 15s;
// The stream is quiet in calm markets; only this long a silence means a dead connection.
constexpr auto frame_limit = 300s;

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
  const auto on_frame = [&](const net::WsFrame& frame, net::WsFrameTaken) -> asio::awaitable<net::WsStreamStep> {
    if (frame.kind == net::WsFrameKind::text) {
      // Off the runtime: the insert waits for the store's mutex, which a long query may hold.
      co_await net::run_blocking(
          [&store, &clock, &last_cleanup_ms, payload = std::string_view(frame.payload)] {
            store_liquidation(store, clock, payload, last_cleanup_ms);
          });
    }
    co_return std::nullopt;
  };
  net::WsStreamRules rules{.idle = frame_limit, .idle_text = "idle"};
  net::WsStreamHandlers handlers{.on_frame = on_frame};
  (void)co_await net::read_ws_stream(connection, std::move(rules), std::move(handlers));
}

}  // namespace

std::optional<Liquidation> read_liquidation(std::string_view frame, std::int64_t now_ms) {
  auto order = adapters::read_liquidation_frame(frame, now_ms);
  if (!order || !(order->px * order->qty >= min_liquidation_usd)) {
    return std::nullopt;
  }
  return order;
}

asio::awaitable<void> run_liquidation_stream(std::shared_ptr<store::Store> store, const types::Clock& clock) {
  const auto url = adapters::liquidation_stream_url();
  net::WsBackoff backoff = net::market_feed_backoff;
  std::int64_t last_cleanup_ms = 0;
  for (;;) {
    auto connected = co_await net::ws_connect(url, {.timeout = connect_limit});
    if (connected) {
      backoff.reset();
      co_await read_liquidations(std::move(*connected), *store, clock, last_cleanup_ms);
    }
    co_await net::sleep(backoff.take());
  }
}

}  // namespace kestrune::hub
