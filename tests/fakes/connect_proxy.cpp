/*
 * Accepts HTTP CONNECT requests on a loopback port and tunnels each one to a single fixed local
 * port, whatever target the client names. The acceptor starts one tunnel() coroutine per client,
 * which notes the target, connects upstream, confirms, and then copies bytes both ways. The log is
 * shared by pointer between the proxy and its coroutines, so a coroutine never writes to a
 * destroyed one.
 */
#include "fakes/connect_proxy.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "fakes/byte_pump.hpp"
#include "net/use_tuple.hpp"

namespace kestrune::fakes {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using net::use_tuple;

constexpr std::chrono::seconds proxy_lifetime{60};
constexpr std::string_view established = "HTTP/1.1 200 Connection established\r\nProxy-Agent: kestrune-fake\r\n\r\n";
constexpr std::string_view refused = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";

asio::awaitable<void> tunnel(tcp::socket client, std::uint16_t upstream_port, std::shared_ptr<ConnectProxy::Log> log) {
  using namespace asio::experimental::awaitable_operators;
  std::string head;
  auto [read_ec, head_bytes] = co_await asio::async_read_until(client, asio::dynamic_buffer(head), "\r\n\r\n", use_tuple);
  if (read_ec) {
    co_return;
  }
  const std::string_view request_line = std::string_view(head).substr(0, head.find("\r\n"));
  if (!request_line.starts_with("CONNECT ")) {
    co_await asio::async_write(client, asio::buffer(refused), use_tuple);
    co_return;
  }
  // The target starts after the 8 characters of "CONNECT " and runs to the next space: in "CONNECT
  // host:443 HTTP/1.1" that space is at 16, giving the 8 characters "host:443".
  const auto target = request_line.substr(8, request_line.find(' ', 8) - 8);
  {
    // The lock ends with this block, so it is not held while the coroutine is suspended below.
    std::lock_guard lock(log->mutex);
    log->targets.emplace_back(target);
  }
  tcp::socket upstream(co_await asio::this_coro::executor);
  auto [connect_ec] = co_await upstream.async_connect({asio::ip::make_address("127.0.0.1"), upstream_port}, use_tuple);
  if (connect_ec) {
    // The client gets no status line here; it just sees its connection close.
    co_return;
  }
  // Bytes the client sent past the CONNECT head belong to the tunnel.
  const std::string early = head.substr(head_bytes);
  auto [early_ec, early_written] = co_await asio::async_write(upstream, asio::buffer(early), use_tuple);
  auto [answer_ec, answered] = co_await asio::async_write(client, asio::buffer(established), use_tuple);
  if (early_ec || answer_ec) {
    co_return;
  }
  // The first direction to end cancels the other, and returning then closes both sockets.
  co_await (pump_bytes(client, upstream) || pump_bytes(upstream, client));
}

}  // namespace

ConnectProxy::ConnectProxy(std::uint16_t upstream_port)
    : log_(std::make_shared<Log>()),
      acceptor_(std::make_unique<LoopbackAcceptor>(
          [upstream_port, log = log_](tcp::socket client) { return tunnel(std::move(client), upstream_port, log); },
          proxy_lifetime)) {}

std::string ConnectProxy::url() const {
  return fmt::format("http://127.0.0.1:{}", port());
}

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(log_->mutex);
  return log_->targets;
}

}  // namespace kestrune::fakes
