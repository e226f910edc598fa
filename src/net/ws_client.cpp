#include "net/ws_client.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include "net/runtime/task_executor.hpp"
#include "net/ws_open.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace kestrune::net {
namespace {

std::expected<WsTarget, std::string> parse_target(const std::string& url) {
  const auto parsed = boost::urls::parse_uri(url);
  const auto invalid = [&] { return std::unexpected(fmt::format("invalid WebSocket URL '{}'", url)); };
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) {
    return invalid();
  }
  WsTarget target;
  const auto scheme = parsed->scheme();
  if (scheme == "wss") {
    target.tls = true;
  } else if (scheme != "ws") {
    return invalid();
  }
  const std::uint16_t default_port = target.tls ? 443 : 80;
  target.host = parsed->host();
  target.port = parsed->has_port() ? parsed->port_number() : default_port;
  if (target.port == 0) {
    return invalid();
  }
  target.host_header = target.port == default_port ? target.host : fmt::format("{}:{}", target.host, target.port);
  target.resource = parsed->encoded_path().empty() ? std::string("/") : std::string(parsed->encoded_path());
  if (parsed->has_query()) {
    target.resource += "?";
    target.resource += parsed->encoded_query();
  }
  return target;
}

asio::any_io_executor connection_strand(const asio::any_io_executor& executor) {
  if (const auto* task = executor.target<TaskExecutor>()) {
    return task->strand();
  }
  return asio::make_strand(task_pool(executor));
}

}  // namespace

std::string ws_failure(std::string_view stage, const boost::system::error_code& ec) {
  return fmt::format("ws {}: {}", stage, ec.message());
}

asio::awaitable<std::expected<void, std::string>> ws_connect_tcp(beast::tcp_stream& stream, const WsTarget& target,
                                                                const NetOverrides& overrides) {
  const auto over = connect_override(overrides, target.host, target.port);
  const auto& host = over ? over->host : target.host;
  const auto port = over ? over->port : target.port;
  tcp::resolver resolver(stream.get_executor());
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(host, std::to_string(port), use_tuple);
  if (resolve_ec) {
    co_return std::unexpected(ws_failure("resolve", resolve_ec));
  }
  auto [connect_ec, connected] = co_await stream.async_connect(endpoints, use_tuple);
  if (connect_ec) {
    co_return std::unexpected(ws_failure("connect", connect_ec));
  }
  stream.socket().set_option(tcp::no_delay(true));
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<WsConnection, std::string>> ws_connect(std::string url, WsConnectOptions options) {
  using namespace asio::experimental::awaitable_operators;
  auto target = parse_target(url);
  if (!target) {
    co_return std::unexpected(target.error());
  }
  const auto executor = co_await asio::this_coro::executor;
  // The calling task's own strand (not a strand nested in it): the reader hands each frame to the task on
  // the thread it runs on, where a strand of its own cost a wake of another thread and a contended lock per
  // frame. A caller outside a task gets a strand of its own on the pool.
  const auto strand = connection_strand(executor);
  auto overrides = current_net_overrides();
  auto open = target->tls ? ws_open_tls(strand, std::move(*target), options.limits, std::move(overrides))
                          : ws_open_plain(strand, std::move(*target), options.limits, std::move(overrides));
  asio::steady_timer deadline(executor, options.timeout);
  auto outcome = co_await (std::move(open) || deadline.async_wait(use_tuple));
  if (outcome.index() == 1) {
    co_return std::unexpected(std::string(ws_connect_timeout_text));
  }
  co_return std::move(std::get<0>(outcome));
}

}  // namespace kestrune::net
