// Where a live trade stream hands its trades: straight into the hub's ingest channel, whose room, counted in
// trades, holds the session's reading while it is full. The one who builds the sink is told once, when the
// session has subscribed, before the session's first trade goes in.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "net/runtime/channel.hpp"
#include "types/trade.hpp"

namespace kestrune::adapters {

// A session ends with an error text, or with none when the ingest channel closed.
using StreamResult = std::expected<void, std::string>;

class StreamSink {
public:
  // Runs on the session's task.
  using OnConnected = std::move_only_function<void()>;

  StreamSink(net::Sender<types::TradeBatch> ingest, OnConnected on_connected)
      : ingest_(std::move(ingest)), on_connected_(std::move(on_connected)) {}

  // After the last subscribe text and before any trade; only the first call counts.
  void connected() {
    if (on_connected_) {
      std::exchange(on_connected_, nullptr)();
    }
  }
  // Waits while the ingest channel is full; false once it closed (the batch is dropped).
  boost::asio::awaitable<bool> send(types::TradeBatch batch) const { return ingest_.send(std::move(batch)); }

private:
  net::Sender<types::TradeBatch> ingest_;
  OnConnected on_connected_;
};

}  // namespace kestrune::adapters
