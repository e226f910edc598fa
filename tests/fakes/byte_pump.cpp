/*
 * Moves bytes one way, a chunk at a time, and returns quietly at the first read or write error,
 * end of stream included.
 */
#include "fakes/byte_pump.hpp"

#include <vector>

#include <boost/asio/write.hpp>

#include "net/use_tuple.hpp"

namespace kestrune::fakes {

namespace asio = boost::asio;

namespace {

constexpr std::size_t pump_buffer_bytes = 64 * 1024;

}  // namespace

asio::awaitable<void> pump_bytes(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to) {
  std::vector<char> buffer(pump_buffer_bytes);
  for (;;) {
    auto [read_ec, read] = co_await from.async_read_some(asio::buffer(buffer), net::use_tuple);
    if (read_ec) {
      co_return;
    }
    // Writes the whole chunk before the next read reuses the buffer, which keeps the bytes
    // complete and in order.
    auto [write_ec, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), read), net::use_tuple);
    if (write_ec) {
      co_return;
    }
  }
}

}  // namespace kestrune::fakes
