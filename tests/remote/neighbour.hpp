// A client of the remote server that picks its own loopback address (127.0.0.2 is another machine as far as
// the server can tell) and its own request head, speaking just enough raw WebSocket to log in or stay silent:
// the hostile neighbour and the web page of another site, beside the real browser of remote_rig.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "net/use_tuple.hpp"

namespace kestrune::remote::testing {

class Neighbour {
public:
  // Connected from `from` to the server's port on 127.0.0.1.
  static boost::asio::awaitable<Neighbour> connect(std::string from, std::uint16_t port) {
    namespace asio = boost::asio;
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    socket.open(asio::ip::tcp::v4());
    socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(from), 0));
    co_await socket.async_connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                  asio::use_awaitable);
    co_return Neighbour(std::move(socket), port);
  }

  // Sends a request for `target` with these extra header lines and returns the answer's status line; a 101
  // leaves the connection upgraded. `host` empty: the Host the browser would send for 127.0.0.1.
  boost::asio::awaitable<std::string> request(std::string_view target, std::string_view extra_headers = "",
                                              bool upgrade = true, std::string host = "") {
    if (host.empty()) {
      host = fmt::format("127.0.0.1:{}", port_);
    }
    const std::string upgrade_lines = upgrade ? "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: "
                                                "13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                              : "Connection: close\r\n";
    const auto head = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\n{}{}\r\n", target, host, upgrade_lines, extra_headers);
    auto [write_ec, written] = co_await boost::asio::async_write(socket_, boost::asio::buffer(head), net::use_tuple);
    auto [read_ec, read] = co_await boost::asio::async_read_until(socket_, boost::asio::dynamic_buffer(buffer_), "\r\n\r\n",
                                                                  net::use_tuple);
    if (read_ec) {
      co_return "<ended>";
    }
    const auto answer = buffer_.substr(0, buffer_.find("\r\n"));
    buffer_.erase(0, read);
    co_return answer;
  }

  // One masked text frame, as a browser sends it.
  boost::asio::awaitable<void> send_text(std::string_view payload) {
    std::string frame{'\x81'};
    frame += static_cast<char>(0x80 | payload.size());  // payloads here stay under 126 bytes
    const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
    frame.append(mask, 4);
    for (std::size_t at = 0; at < payload.size(); ++at) {
      frame += static_cast<char>(payload[at] ^ mask[at % 4]);
    }
    (void)co_await boost::asio::async_write(socket_, boost::asio::buffer(frame), net::use_tuple);
  }

  // The payload of the server's next frame (a short one, unmasked); "<ended>" once the connection is over.
  boost::asio::awaitable<std::string> next_frame() {
    if (!co_await fill(2)) {
      co_return "<ended>";
    }
    const std::size_t length = static_cast<unsigned char>(buffer_[1]) & 0x7f;
    if (!co_await fill(2 + length)) {
      co_return "<ended>";
    }
    auto payload = buffer_.substr(2, length);
    buffer_.erase(0, 2 + length);
    co_return payload;
  }

private:
  Neighbour(boost::asio::ip::tcp::socket socket, std::uint16_t port) : socket_(std::move(socket)), port_(port) {}

  boost::asio::ip::tcp::socket socket_;
  std::uint16_t port_;
  std::string buffer_;

  // False when the connection ends before `bytes` are held.
  boost::asio::awaitable<bool> fill(std::size_t bytes) {
    char chunk[1024];
    while (buffer_.size() < bytes) {
      auto [ec, got] = co_await socket_.async_read_some(boost::asio::buffer(chunk), net::use_tuple);
      buffer_.append(chunk, got);
      if (ec) {
        co_return buffer_.size() >= bytes;
      }
    }
    co_return true;
  }
};

}  // namespace kestrune::remote::testing
