#include "net/ws_read_ahead.hpp"

#include <deque>
#include <functional>
#include <string>

#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace kestrune::net {
namespace {

namespace asio = boost::asio;

// A socket whose writes complete only when the test lets them, as a peer that stopped reading holds them.
class HeldWrites {
public:
  using executor_type = asio::io_context::executor_type;
  explicit HeldWrites(executor_type executor) : executor_(executor) {}
  executor_type get_executor() noexcept { return executor_; }

  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this, bytes = asio::buffer_size(buffers)](auto handler) {
          held_.push_back([handler = std::move(handler), bytes]() mutable {
            std::move(handler)(boost::system::error_code{}, bytes);
          });
        },
        token);
  }

  void complete_oldest() {
    auto oldest = std::move(held_.front());
    held_.pop_front();
    asio::post(executor_, std::move(oldest));
  }

private:
  executor_type executor_;
  std::deque<std::move_only_function<void()>> held_;
};

// A synchronous read of a bad frame makes Beast write its close frame at once, so the connection reads from
// memory only while nothing is being written. Beast's own keep-alive ping is written through the layer like
// any frame of the connection's writer, and counts the same until its write completes.
TEST(WsReadAhead, KnowsAWriteIsOnTheSocketUntilItCompletes) {
  asio::io_context io;
  WsReadAhead<HeldWrites> layer(io.get_executor());
  EXPECT_FALSE(layer.writing());
  const std::string ping("\x89\x00", 2);
  std::size_t sent = 0;
  layer.async_write_some(asio::buffer(ping), [&](boost::system::error_code ec, std::size_t bytes) {
    EXPECT_FALSE(ec);
    sent = bytes;
  });
  io.poll();
  EXPECT_TRUE(layer.writing());
  layer.next_layer().complete_oldest();
  io.poll();
  EXPECT_FALSE(layer.writing());
  EXPECT_EQ(sent, ping.size());
}

}  // namespace
}  // namespace kestrune::net
