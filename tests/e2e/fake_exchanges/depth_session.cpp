#include "depth_session.hpp"

#include <chrono>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "fake_depth.hpp"
#include "net/use_tuple.hpp"

namespace kestrune::e2e {
namespace {

namespace asio = boost::asio;

constexpr std::uint16_t depth_going_away = 1001;

std::int64_t depth_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

asio::awaitable<void> send_depth(net::WsConnection& connection, const FakeSymbol& symbol, StreamBook& book) {
  const auto drops = book.drops(types::VenueId::binance);
  auto gaps = book.depth_gaps(types::VenueId::binance);
  // The first event reaches back to the id current at the upgrade, before any snapshot the client takes.
  auto last = depth_update_id(depth_now_ms()) - 1;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (book.drops(types::VenueId::binance) != drops) {
      (void)co_await connection.send(net::WsFrame::close(depth_going_away, "fault: drop"));
      co_return;
    }
    if (const auto now_gaps = book.depth_gaps(types::VenueId::binance); now_gaps != gaps) {
      gaps = now_gaps;
      ++last;  // that update is never sent
    }
    const auto now = depth_now_ms();
    if (const auto id = depth_update_id(now); id > last) {
      if (!co_await connection.send(net::WsFrame::text(depth_event_text(symbol, last, id, now)))) {
        co_return;
      }
      last = id;
    }
    timer.expires_after(depth_period);
    (void)co_await timer.async_wait(net::use_tuple);
  }
}

}  // namespace

asio::awaitable<void> read_until_closed(net::WsConnection& connection) {
  for (;;) {
    auto received = co_await connection.receive();
    if (!received || !*received || (**received).kind == net::WsFrameKind::close) {
      co_return;
    }
  }
}

asio::awaitable<void> run_depth_session(net::WsConnection connection, const FakeSymbol& symbol, StreamBook& book) {
  using namespace asio::experimental::awaitable_operators;
  book.note_depth_connection(types::VenueId::binance);
  co_await (read_until_closed(connection) || send_depth(connection, symbol, book));
}

}  // namespace kestrune::e2e
