#include "adapters/ws/ws_session.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "adapters/ws/trade_gaps.hpp"
#include "net/runtime/clock.hpp"
#include "net/ws_client.hpp"
#include "net/ws_stream.hpp"

namespace kestrune::adapters {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Venues drop subscriptions that arrive back to back.
constexpr auto subscribe_pause = 60ms;
// Frames already queued whose trades go on as one batch, at most: a session that fell behind catches up at
// a fraction of the cost per frame.
constexpr std::size_t frames_per_batch = 64;
std::atomic<std::chrono::microseconds::rep> stream_read_pace{default_stream_read_pace.count()};

asio::awaitable<StreamResult> send_frame(net::WsConnection& connection, net::WsFrame frame) {
  auto sent = co_await connection.send(std::move(frame));
  if (!sent) {
    co_return std::unexpected(sent.error());
  }
  co_return StreamResult{};
}

std::string idle_timeout_text(std::chrono::seconds idle) {
  return fmt::format("ws idle timeout (no frames for {}s)", idle.count());
}

std::string data_idle_text(std::chrono::seconds idle, std::int64_t median_ms) {
  return fmt::format("ws data idle timeout (frames still arriving, no trades for {}s, median gap was {} ms)",
                     idle.count(), median_ms);
}

// One connection's reading after it was announced: the frames' trades, the pings and the data-idle rule.
class TradeReading {
public:
  TradeReading(net::WsConnection& connection, const WsStreamConfig& config, bool spot, StreamSink& sink,
               FrameParser& parser, asio::any_io_executor executor)
      : connection_(connection), config_(config), spot_(spot), sink_(sink), parser_(parser),
        executor_(std::move(executor)), anchor_(net::now(executor_)), next_ping_(anchor_) {}

  asio::awaitable<net::WsStreamEnd> run() {
    // Named, not braced temporaries of the awaited call: g++ 12 mishandles those.
    net::WsStreamRules rules{.idle = config_.idle, .idle_text = idle_timeout_text(config_.idle)};
    net::WsStreamHandlers handlers{
        .on_frame = [this](const net::WsFrame& frame, net::WsFrameTaken taken) { return on_frame(frame, taken); },
        .on_wake = [this](net::SteadyTime now) { return on_wake(now); }};
    auto ended = co_await net::read_ws_stream(connection_, std::move(rules), std::move(handlers));
    // Trades already read go on whatever ended the reading, unless the ingest closed.
    if (!parsed_.trades.empty() && !co_await sink_.send(std::move(parsed_.trades))) {
      co_return net::WsStreamEnd{};
    }
    co_return ended;
  }

private:
  std::int64_t elapsed_ms(net::SteadyTime now) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - anchor_).count();
  }
  std::int64_t idle_ms() const { return std::chrono::milliseconds(config_.idle).count(); }

  asio::awaitable<net::WsStreamStep> flush() {
    if (!parsed_.trades.empty()) {
      frames_pending_ = 0;
      auto batch = std::exchange(parsed_.trades, {});
      // The next batch starts with room for a full one, or one like this when frames carry many trades: it
      // grows without reallocating on the way.
      parsed_.trades.reserve(std::max(batch.size(), frames_per_batch));
      // Hand-over from the session to the hub's ingest loop, another task, once a socket read's frames (at
      // most frames_per_batch) are parsed: the hub takes batches on its own tick, and a full ingest channel
      // holds the reading here.
      if (!co_await sink_.send(std::move(batch))) {
        co_return net::WsStreamEnd{};
      }
    }
    co_return std::nullopt;
  }

  asio::awaitable<net::WsStreamStep> on_frame(const net::WsFrame& frame, net::WsFrameTaken taken) {
    const auto before = parsed_.trades.size();
    parser_(frame, spot_, parsed_);
    if (parsed_.trades.size() > before) {
      gaps_.record_trade_frame(elapsed_ms(taken.at));
      ++frames_pending_;
    }
    if (!parsed_.replies.empty()) {
      // Trades already read go on before a reply's wait, which an abort could end.
      if (auto step = co_await flush()) {
        co_return step;
      }
      auto replies = std::exchange(parsed_.replies, {});
      for (auto& reply : replies) {
        if (auto sent = co_await send_frame(connection_, std::move(reply)); !sent) {
          co_return sent;
        }
      }
    }
    if (taken.more && frames_pending_ < frames_per_batch) {
      co_return std::nullopt;
    }
    co_return co_await flush();
  }

  // The data-idle rule is on while trades usually come less than data_idle_median_limit_ms apart.
  std::optional<net::SteadyTime> data_idle_deadline() const {
    const auto median = gaps_.median();
    if (!median || *median >= data_idle_median_limit_ms) {
      return std::nullopt;
    }
    return anchor_ + std::chrono::milliseconds(gaps_.last_trade_frame_ms() + idle_ms());
  }

  asio::awaitable<net::WsWake> on_wake(net::SteadyTime now) {
    if (const auto deadline = data_idle_deadline(); deadline && *deadline <= now) {
      co_return std::unexpected(data_idle_text(config_.idle, *gaps_.median()));
    }
    auto next = net::SteadyTime::max();
    if (config_.ping) {
      if (next_ping_ <= now) {
        auto ping = net::WsFrame::text(config_.ping->text);
        if (auto sent = co_await send_frame(connection_, std::move(ping)); !sent) {
          co_return std::unexpected(std::move(sent.error()));
        }
        // A fixed schedule; ticks missed while the sender waited are not made up.
        while (next_ping_ <= now) {
          next_ping_ += config_.ping->interval;
        }
      }
      next = next_ping_;
    }
    co_return std::min(next, data_idle_deadline().value_or(net::SteadyTime::max()));
  }

  net::WsConnection& connection_;
  const WsStreamConfig& config_;
  const bool spot_;
  StreamSink& sink_;
  FrameParser& parser_;
  asio::any_io_executor executor_;
  const net::SteadyTime anchor_;
  net::SteadyTime next_ping_;
  TradeGaps gaps_;
  ParsedFrame parsed_;  // the trades not yet handed on, and replies not yet sent
  std::size_t frames_pending_ = 0;
};

}  // namespace

void set_stream_read_pace(std::chrono::microseconds pace) {
  stream_read_pace.store(pace.count());
}

asio::awaitable<StreamResult> run_ws_session(WsStreamConfig config, bool spot, StreamSink sink,
                                             FrameParser parser) {
  auto executor = co_await asio::this_coro::executor;
  const net::WsLimits limits{.read_pace = std::chrono::microseconds(stream_read_pace.load())};
  auto connected = co_await net::ws_connect(config.url, {.timeout = config.connect_timeout, .limits = limits});
  if (!connected) {
    co_return std::unexpected(connected.error());
  }
  auto& connection = *connected;
  for (auto& text : config.subscribe) {
    if (auto sent = co_await send_frame(connection, net::WsFrame::text(std::move(text))); !sent) {
      co_return sent;
    }
    co_await net::sleep(subscribe_pause);
  }
  sink.connected();
  TradeReading reading(connection, config, spot, sink, parser, executor);
  co_return co_await reading.run();
}

}  // namespace kestrune::adapters
