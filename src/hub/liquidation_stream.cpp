#include "hub/liquidation_stream.hpp"

#include <memory>
#include <optional>
#include <string_view>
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

// What a frame asks of the store: its liquidation and, at most hourly, dropping the rows past the retention.
struct LiquidationWrite {
  Liquidation row;
  std::optional<std::int64_t> prune_before;
};

std::optional<LiquidationWrite> liquidation_write(std::string_view frame, const types::Clock& clock,
                                                  std::int64_t& last_cleanup_ms) {
  auto liquidation = read_liquidation(frame, clock.now_ms());
  if (!liquidation) {
    return std::nullopt;
  }
  LiquidationWrite write{.row = std::move(*liquidation), .prune_before = std::nullopt};
  const std::int64_t now = clock.now_ms();
  if (now - last_cleanup_ms > liquidation_prune_every_ms) {
    last_cleanup_ms = now;
    write.prune_before = now - liquidation_retention_ms;
  }
  return write;
}

// Reads until the connection fails, ends or stays silent for frame_limit.
asio::awaitable<void> read_liquidations(net::WsConnection connection, std::shared_ptr<store::Store> store,
                                        const types::Clock& clock, std::int64_t& last_cleanup_ms) {
  const auto on_frame = [&](const net::WsFrame& frame, net::WsFrameTaken) -> asio::awaitable<net::WsStreamStep> {
    if (frame.kind != net::WsFrameKind::text) {
      co_return std::nullopt;
    }
    auto write = liquidation_write(frame.payload, clock, last_cleanup_ms);
    if (!write) {
      co_return std::nullopt;
    }
    // Off the runtime: the insert waits for the store's mutex, which a long query may hold. The job owns what
    // it writes, as an abort of this task does not wait for it.
    auto job = [store, write = std::move(*write)] {
      const auto& row = write.row;
      store->insert_liquidation(row.ts, row.symbol, row.side, row.px, row.qty);
      if (write.prune_before) {
        store->prune_liqs(*write.prune_before);
      }
    };
    co_await net::run_blocking(std::move(job));
    co_return std::nullopt;
  };
  net::WsStreamRules rules{.idle = frame_limit, .idle_text = "idle"};
  net::WsStreamHandlers handlers{.on_frame = on_frame};
  (void)co_await net::read_ws_stream(connection, std::move(rules), std::move(handlers));
}

}  // namespace

std::optional<Liquidation> read_liquidation(std::string_view frame, std::int64_t now_ms) {
  auto order = adapters::read_liquidation_frame(frame, now_ms);
  // Price times quantity is the value compared, so 2 units at 30000 count as 60000. The negated
  // comparison also turns away a NaN product, which a plain "less than" would let through.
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
      co_await read_liquidations(std::move(*connected), store, clock, last_cleanup_ms);
    }
    co_await net::sleep(backoff.take());
  }
}

}  // namespace kestrune::hub
